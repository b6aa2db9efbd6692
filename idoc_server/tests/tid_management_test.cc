#include "idoc_server/tid_management.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "idoc_server/tests/tid_test_support.h"
#include "platform/win/lock_file.h"

namespace idocharbor {

namespace {

using namespace tid_test;

constexpr char kData[] = "ALEOUTBOUND.DAT";
constexpr char kArchive[] = "UNPROCESSEDALEOUTB.DAT";
constexpr char kLater[] = "Mon Jan  7 09:05:07 2019";  // kStartText + 5 s

using TidManagement = TidFixture;

TEST_F(TidManagement, FirstCheckCreatesTheFileWithItsFirstLineAndReleasesTheLock) {
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  EXPECT_EQ(Tid(), std::string(kTidFileHeader) + Entry(kStartText, kTid1, "CREATED    ", kData));
  EXPECT_FALSE(FileExists(kTidLockFileName));
  EXPECT_EQ(clock_.sleeps(), 0);
}

TEST_F(TidManagement, StepsRewriteTheOneLineInPlaceWithTheirTime) {
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(CreateTIDEntry(kTid2, kData), 0);
  const std::string header = kTidFileHeader;
  const std::string second = Entry(kStartText, kTid2, "CREATED    ", kData);

  clock_.Advance(5000);
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kData), 0);
  EXPECT_EQ(Tid(), header + Entry(kLater, kTid1, "EXECUTED   ", kData) + second);

  clock_.Advance(60000);
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidConfirmed, nullptr), 0);  // keeps the recorded name
  EXPECT_EQ(Tid(),
            header + Entry("Mon Jan  7 09:06:07 2019", kTid1, "CONFIRMED  ", kData) + second);
  EXPECT_FALSE(FileExists(kTidLockFileName));
}

// EXECUTED and CONFIRMED say that the packet is in the IDoc file: the check answers 1. CREATED
// says it is not (the delivery that recorded it never got there): the check takes the TID
// again, and the one line stays the TID's only one.
TEST_F(TidManagement, CheckAnswersByWhatTheEntrySays) {
  const struct {
    int state;
    int answer;
  } kCases[] = {{kTidCreated, 0}, {kTidExecuted, 1}, {kTidConfirmed, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.state);
    std::remove(kTidFileName);
    ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
    if (c.state != kTidCreated) {
      ASSERT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kData), 0);
      ASSERT_EQ(UpdateTIDEntry(kTid1, c.state, kData), 0);
    }
    const std::string before = Tid();
    clock_.Advance(1000);
    EXPECT_EQ(CreateTIDEntry(kTid1, kData), c.answer);
    EXPECT_EQ(Tid(), before);
  }
}

// A packet in the file keeps its EXECUTED entry whatever comes after it (a rollback or a commit
// of a delivery that raced the one that stored it), and only such an entry can be confirmed.
TEST_F(TidManagement, StepsKeepWhatTheEntrySaysAboutThePacket) {
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(CreateTIDEntry(kTid2, kData), 0);
  const std::string created = Tid();
  EXPECT_EQ(UpdateTIDEntry(kTid1, kTidConfirmed, kData), 3);
  EXPECT_EQ(Tid(), created);

  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kData), 0);
  const std::string executed = Tid();
  clock_.Advance(5000);
  EXPECT_EQ(UpdateTIDEntry(kTid1, kTidRollback, kArchive), 0);
  EXPECT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kArchive), 0);
  EXPECT_EQ(Tid(), executed);
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidConfirmed, nullptr), 0);
  EXPECT_EQ(UpdateTIDEntry(kTid1, kTidRollback, kData), 0);
  EXPECT_EQ(Tid(), std::string(kTidFileHeader) + Entry(kLater, kTid1, "CONFIRMED  ", kData) +
                       Entry(kStartText, kTid2, "CREATED    ", kData));
}

TEST_F(TidManagement, RolledBackTidIsRecordedAgainAndOnlyTheNewLineChanges) {
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidRollback, kData), 0);
  clock_.Advance(5000);
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kData), 0);
  EXPECT_EQ(Tid(), std::string(kTidFileHeader) + Entry(kStartText, kTid1, "ROLLBACK   ", kData) +
                       Entry(kLater, kTid1, "EXECUTED   ", kData));
}

TEST_F(TidManagement, UpdateWithoutAnActiveEntryFailsAndChangesNothing) {
  EXPECT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kData), 3);  // no file yet
  EXPECT_FALSE(FileExists(kTidFileName));
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidRollback, kData), 0);
  const std::string before = Tid();
  constexpr int kStates[] = {kTidExecuted, kTidConfirmed, kTidRollback};
  for (const int state : kStates) {
    EXPECT_EQ(UpdateTIDEntry(kTid1, state, kData), 3);  // only a ROLLBACK entry
    EXPECT_EQ(UpdateTIDEntry(kTid2, state, kData), 3);  // unknown
  }
  EXPECT_EQ(Tid(), before);
  EXPECT_FALSE(FileExists(kTidLockFileName));
}

// When the new line's length differs from the entry's, the new line goes to the end and only
// the old entry's state becomes ROLLBACK; its neighbour stays intact and both are found.
TEST_F(TidManagement, LengthChangingUpdateKeepsNeighboursAndTheSearch) {
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(CreateTIDEntry(kTid2, kData), 0);
  clock_.Advance(5000);
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kArchive), 0);
  const std::string expected = std::string(kTidFileHeader) +
                               Entry(kStartText, kTid1, "ROLLBACK   ", kData) +
                               Entry(kStartText, kTid2, "CREATED    ", kData) +
                               Entry(kLater, kTid1, "EXECUTED   ", kArchive);
  EXPECT_EQ(Tid(), expected);

  EXPECT_EQ(CreateTIDEntry(kTid1, kData), 1);
  EXPECT_EQ(CreateTIDEntry(kTid2, kData), 0);  // CREATED: taken again, no line added
  // The confirmation keeps the archive name in place; a shorter name moves the entry again.
  ASSERT_EQ(UpdateTIDEntry(kTid1, kTidConfirmed, nullptr), 0);
  ASSERT_EQ(UpdateTIDEntry(kTid2, kTidExecuted, "B.DAT"), 0);
  EXPECT_EQ(Tid(), std::string(kTidFileHeader) + Entry(kStartText, kTid1, "ROLLBACK   ", kData) +
                       Entry(kStartText, kTid2, "ROLLBACK   ", kData) +
                       Entry(kLater, kTid1, "CONFIRMED  ", kArchive) +
                       Entry(kLater, kTid2, "EXECUTED   ", "B.DAT"));
  EXPECT_EQ(CreateTIDEntry(kTid2, kData), 1);
  EXPECT_EQ(CreateTIDEntry(kTid3, kData), 0);
}

// A crash while an entry was appended leaves a last line without its LF. That line never
// answered its check, so it gets its LF and, where it holds a whole TID, the state ROLLBACK; the
// next entry starts on a line of its own.
TEST_F(TidManagement, TornLastLineIsMendedAndStaysInert) {
  const std::string complete = Entry(kStartText, kTid1, "EXECUTED   ", kData);
  const std::string line2 = Entry(kStartText, kTid2, "CREATED    ", kData);
  const std::string rolled_back = Entry(kStartText, kTid2, "ROLLBACK   ", kData);
  const std::string added = Entry(kStartText, kTid3, "CREATED    ", kData);
  const struct {
    std::size_t torn_length;
    std::string mended;
  } kCases[] = {
      {70, rolled_back.substr(0, 70) + "\n"},             // state whole
      {55, Entry(kStartText, kTid2, "ROLLBACK   ", "")},  // TID whole, state not
      {40, line2.substr(0, 40) + "\n"},                   // TID not whole
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.torn_length);
    WriteFile(kTidFileName, kTidFileHeader + complete + line2.substr(0, c.torn_length));
    ASSERT_EQ(CreateTIDEntry(kTid3, kData), 0);
    EXPECT_EQ(Tid(), kTidFileHeader + complete + c.mended + added);
    EXPECT_EQ(CreateTIDEntry(kTid1, kData), 1);
    ASSERT_EQ(CreateTIDEntry(kTid2, kData), 0);  // never taken over: new entry
    EXPECT_EQ(Tid(), kTidFileHeader + complete + c.mended + added +
                         Entry(kStartText, kTid2, "CREATED    ", kData));
  }
}

// Every length a crash can leave the file at: the whole lines keep answering, the torn rest
// answers for nothing, and the new entry follows on a line of its own.
TEST_F(TidManagement, EveryTruncationOfTheFileStillTakesNewEntries) {
  const std::string whole = kTidFileHeader + Entry(kStartText, kTid1, "EXECUTED   ", kData) +
                            Entry(kStartText, kTid2, "CONFIRMED  ", kArchive);
  const std::size_t line1_end = whole.find('\n', std::string(kTidFileHeader).size()) + 1;
  const std::string added = Entry(kStartText, kTid3, "CREATED    ", kData);
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string prefix = whole.substr(0, length);
    const std::size_t complete = prefix.empty() ? 0 : prefix.rfind('\n') + 1;
    WriteFile(kTidFileName, prefix);
    ASSERT_EQ(CreateTIDEntry(kTid3, kData), 0);
    const std::string after = Tid();
    EXPECT_EQ(after.substr(0, complete), prefix.substr(0, complete));
    ASSERT_GE(after.size(), added.size());
    EXPECT_EQ(after.substr(after.size() - added.size()), added);
    EXPECT_EQ(CreateTIDEntry(kTid1, kData), complete >= line1_end ? 1 : 0);
    EXPECT_EQ(CreateTIDEntry(kTid2, kData), complete == whole.size() ? 1 : 0);
    const std::string before = Tid();
    EXPECT_EQ(CreateTIDEntry(kTid3, kData), 0);  // its CREATED entry, taken again
    EXPECT_EQ(Tid(), before);
  }
}

// The locked append marks the entry EXECUTED with the file the packet went to. An entry cut
// short by hand (no file name, not even the state's blanks) is retired within its own bytes and
// the EXECUTED line appended; its neighbour stays as it was.
TEST_F(TidManagement, MarkingExecutedKeepsEveryOtherLineIntact) {
  const std::string shortened = std::string(kStartText) + "  " + kTid1 + "  CREATED \n";
  const std::string neighbour = Entry(kStartText, kTid2, "CREATED    ", kData);
  WriteFile(kTidFileName, kTidFileHeader + shortened + neighbour);
  ASSERT_EQ(LockTIDManagement(kTid1), 0);
  EXPECT_EQ(LookUpTIDEntry(kTid1), TidLookup::kPending);
  int error = 0;
  ASSERT_EQ(MarkTIDExecuted(kTid1, kArchive, &error), 0);
  EXPECT_EQ(LookUpTIDEntry(kTid1), TidLookup::kExecuted);
  EXPECT_EQ(LookUpTIDEntry(kTid2), TidLookup::kPending);
  EXPECT_EQ(LookUpTIDEntry(kTid3), TidLookup::kNone);
  ASSERT_EQ(MarkTIDExecuted(kTid2, kData, &error), 0);  // same length: in place
  UnlockTIDManagement();
  EXPECT_EQ(Tid(), kTidFileHeader + std::string(kStartText) + "  " + kTid1 + "  ROLLBACK\n" +
                       Entry(kStartText, kTid2, "EXECUTED   ", kData) +
                       Entry(kStartText, kTid1, "EXECUTED   ", kArchive));
}

TEST_F(TidManagement, RefusesWhatIsNoTid) {
  const std::string header = kTidFileHeader;
  const std::string cases[] = {
      "",
      "0A1B2C3D4E5F60718293A4B",    // 23
      "0A1B2C3D4E5F60718293A4B5C",  // 25
      "0A1B2C3D4E5F 0718293A4B5",   // blank
      "0A1B2C3D4E5F\n0718293A4B5",  // control character
      "0A1B2C3D4E5F\xC3\xA4"
      "718293A4B",            // non-ASCII
      header.substr(26, 24),  // what the first line holds where a TID would be
  };
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  const std::string before = Tid();
  for (const std::string& tid : cases) {
    SCOPED_TRACE(tid);
    EXPECT_FALSE(IsValidTid(tid.c_str()));
    EXPECT_EQ(CreateTIDEntry(tid.c_str(), kData), 3);
    EXPECT_EQ(UpdateTIDEntry(tid.c_str(), kTidExecuted, kData), 3);
  }
  EXPECT_EQ(Tid(), before);
  EXPECT_TRUE(IsValidTid(kTid1));
}

TEST_F(TidManagement, LockRecordNamesTheTidWhileHeld) {
  ASSERT_EQ(LockTIDManagement(kTid1), 0);
  std::string expected = std::string(kStartText) + "  " + kTid1 + "  EXECUTING  \r\n";
  expected.resize(257, '\0');  // a 256-byte record whose LF became CR LF
  EXPECT_EQ(ReadFile(kTidLockFileName), expected);
  EXPECT_EQ(UnlockTIDManagement(), 0);
  EXPECT_FALSE(FileExists(kTidLockFileName));
}

// Attempts follow each other quickly at first (a lock is mostly held for milliseconds), then
// every 100 ms, until 60 seconds have passed.
TEST_F(TidManagement, HeldLockFailsAfterSixtySeconds) {
  platform::LockFile other;
  ASSERT_EQ(other.TryAcquire(kTidLockFileName, "other"), platform::LockFile::Attempt::kAcquired);
  EXPECT_EQ(CreateTIDEntry(kTid1, kData), 2);
  EXPECT_GE(clock_.slept_ms(), 60000);
  EXPECT_LT(clock_.slept_ms(), 60100);
  EXPECT_EQ(clock_.sleeps(), 7 + 599);  // 1, 2, 4, ... 64 ms, then 100 ms each
  EXPECT_EQ(LastTidLockFailure(), "the lock file idocharbor.lck stayed busy for 60 seconds");
  EXPECT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kData), 3);
  EXPECT_GE(clock_.slept_ms(), 120000);
  EXPECT_FALSE(FileExists(kTidFileName));
  EXPECT_EQ(ReadFile(kTidLockFileName), "other");
}

TEST_F(TidManagement, FileThatCannotBeOpenedFailsAndReleasesTheLock) {
  ASSERT_EQ(::mkdir(kTidFileName, 0700), 0);
  EXPECT_EQ(CreateTIDEntry(kTid1, kData), 3);
  EXPECT_EQ(UpdateTIDEntry(kTid1, kTidExecuted, kData), 3);
  EXPECT_FALSE(FileExists(kTidLockFileName));
}

TEST_F(TidManagement, FileReplacedByHandIsReadAfresh) {
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  ASSERT_EQ(CreateTIDEntry(kTid2, kData), 0);
  // Someone puts another file in its place: kTid2 first, kTid1 absent.
  const std::string other = kTidFileHeader + Entry(kStartText, kTid2, "EXECUTED   ", "OTHER.DAT");
  std::remove(kTidFileName);
  WriteFile(kTidFileName, other);
  EXPECT_EQ(CreateTIDEntry(kTid2, kData), 1);
  ASSERT_EQ(UpdateTIDEntry(kTid2, kTidConfirmed, nullptr), 0);
  ASSERT_EQ(CreateTIDEntry(kTid1, kData), 0);
  EXPECT_EQ(Tid(), kTidFileHeader + Entry(kStartText, kTid2, "CONFIRMED  ", "OTHER.DAT") +
                       Entry(kStartText, kTid1, "CREATED    ", kData));
}

}  // namespace

}  // namespace idocharbor
