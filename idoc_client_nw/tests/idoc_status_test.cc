/*
 * Exercises the IDoc status builders, which derive fixed-width status records, status control
 * records and status segments from a control record loaded out of an in-memory stream, then append
 * each one with a CRLF to a stream or a file. The fixture pins the time zone to UTC and installs a
 * fake clock, so the creation date and time fields match the goldens. Each golden is a blank
 * string with values set at fixed offsets for each release. Further tests cover argument checks,
 * field bounds, freeing, copying and the release of all three buffers on a new load.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

#include "idoc_client_nw/idoc_file.h"
#include "idoc_client_nw/tests/idoc_test_files.h"
#include "platform/win/clock.h"
#include "platform/win/tests/scratch.h"

namespace {

using idoc_test::Lines;
using idoc_test::Record;
using idoc_test::StreamOf;

constexpr std::time_t kLeapDayAfternoon = 1709214307;  // 2024-02-29 13:45:07 UTC

// Local time is UTC and the clock stands still for every test here.
class IDocStatus : public testing::Test {
 protected:
  // Setting TZ and then calling tzset makes local-time conversion use UTC, so the date and time
  // digits in the goldens do not depend on the host's zone.
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  platform::FakeClock clock_{kLeapDayAfternoon};
  // Members are constructed in declaration order, so the scoped clock gets the address of a fake
  // clock that already exists, and it is destroyed before that clock.
  platform::ScopedClock scoped_{&clock_};
};

// A control line with the values the builders take over.
std::string Control(int release) {
  // Release 4 uses the EDI_DC40 name and the EdiDc40Fields layout; releases 2 and 3 share
  // EdiDcFields and differ only in the extra argument, which is 403 for release 2 and 464
  // otherwise.
  std::initializer_list<std::pair<const char*, std::string>> values = {
      {"TABNAM", release == 4 ? "EDI_DC40" : "EDI_DC"},
      {"MANDT", "100"},
      {"DOCNUM", "0000000000004711"},
      {"DOCREL", "740"},
      {"REFINT", "RI-1"},
      {"REFGRP", "RG-1"},
      {"REFMES", "RM-1"},
      {"ARCKEY", "AK-1"},
  };
  return release == 4 ? Record(EdiDc40Fields, values)
                      : Record(EdiDcFields, values, release == 2 ? 403 : 464);
}

// A golden record: `length` blanks with the values at the positions given.
std::string Golden(std::size_t length,
                   std::initializer_list<std::pair<std::size_t, std::string_view>> values) {
  // Each value overwrites value.size() characters at its offset. A later entry wins where entries
  // overlap, and a value running past the end makes the record longer.
  std::string record(length, ' ');
  for (const auto& [at, value] : values) record.replace(at, value.size(), value);
  return record;
}

struct Loaded {
  // file is declared before idoc, so the stream exists before Load reads it and outlives the IDoc.
  // EXPECT is used because ASSERT cannot return from a constructor.
  explicit Loaded(int release) : file(StreamOf(Control(release) + "\r\n")) {
    EXPECT_EQ(idoc.Load(file.get()), kIDocDone);
  }
  idoc_test::FilePtr file;
  IDoc idoc;
};

// The callback writes into an empty in-memory stream, and its whole contents come back, so callers
// compare the full line including the CRLF.
template <typename Append>
std::string LineOf(Append append) {
  auto out = StreamOf("");
  EXPECT_EQ(append(out.get()), kIDocDone);
  return idoc_test::Contents(out.get());
}

// Codes inside the table may map to an empty text (0, 42, 49), while codes outside it (73 and up,
// and -1) give a null pointer; the two cases are checked separately.
TEST(IDocStatusTexts, TextsAtAndPastTheEndsOfTheTable) {
  const struct {
    int code;
    const char* text;
  } kCases[] = {
      {0, ""},
      {1, "Intermediate Document created"},
      {42, ""},
      {49, ""},
      {50, "IDoc added"},
      {65, "Error in ALE service"},
      {72, "IDoc archived"},
      {73, nullptr},
      {99, nullptr},
      {100, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    if (c.text == nullptr) {
      EXPECT_EQ(IDoc::StatusText(c.code), nullptr);
    } else {
      EXPECT_STREQ(IDoc::StatusText(c.code), c.text);
    }
  }
  EXPECT_STREQ(IDoc::Revision(), "$Revision: 1.1.2.2 $");
}

// Both releases put the status code 5 as "05" at offset 43, but release 4 puts the text at 272 in
// a 562-character record, while release 3 puts it at 103 in a 382-character record and adds eight
// zeros at 95. ARCKEY is not taken over.
TEST_F(IDocStatus, StatusRecordsOfReleases3And4) {
  const std::string text = "Dispatch OK";
  const struct {
    int release;
    std::string golden;
  } kCases[] = {
      {4, Golden(562, {{0, "EDI_DS40"},
                       {10, "100"},
                       {13, "0000000000004711"},
                       {29, "20240229"},
                       {37, "134507"},
                       {43, "05"},
                       {272, text},
                       {450, "RI-1"},
                       {464, "RG-1"},
                       {478, "RM-1"}})},
      {3, Golden(382, {{0, "EDI_DS"},
                       {10, "100"},
                       {13, "0000000000004711"},
                       {29, "20240229"},
                       {37, "134507"},
                       {43, "05"},
                       {95, "00000000"},
                       {103, text},
                       {269, "RI-1"},
                       {283, "RG-1"},
                       {297, "RM-1"}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.release);
    Loaded l(c.release);
    ASSERT_EQ(l.idoc.BuildStatusRecord(5, text.c_str()), kIDocDone);
    EXPECT_EQ(LineOf([&](std::FILE* f) { return l.idoc.AppendStatusRecord(f); }),
              c.golden + "\r\n");
  }
}

// A rejected call leaves the earlier record untouched, so STATUS still reads "51" after the three
// failures. An 80-character text is cut to 70, and code 0 is written as "00".
TEST_F(IDocStatus, StatusRecordArgumentsAreCheckedFirst) {
  Loaded l(4);
  ASSERT_EQ(l.idoc.BuildStatusRecord(51, "first"), kIDocDone);
  EXPECT_EQ(l.idoc.BuildStatusRecord(100, "second"), kIDocBadStatusCode);
  EXPECT_EQ(l.idoc.BuildStatusRecord(-1, "second"), kIDocBadStatusCode);
  EXPECT_EQ(l.idoc.BuildStatusRecord(52, nullptr), kIDocMissingArgument);
  EXPECT_EQ(l.idoc.GetStatusFieldByName("STATUS"), "51") << "the earlier record stays";
  const std::string long_text(80, 'x');
  ASSERT_EQ(l.idoc.BuildStatusRecord(0, long_text.c_str()), kIDocDone);
  EXPECT_EQ(l.idoc.GetStatusFieldByName("STATXT"), std::string(70, 'x'));
  EXPECT_EQ(l.idoc.GetStatusFieldByName("STATUS"), "00");
  // Without a loaded control record, each of the three builders reports kIDocNotControlRecord.
  IDoc empty;
  EXPECT_EQ(empty.BuildStatusRecord(1, "x"), kIDocNotControlRecord);
  EXPECT_EQ(empty.BuildStatusControlRecord(), kIDocNotControlRecord);
  EXPECT_EQ(empty.BuildStatusSegment(1, "u", 1, "x"), kIDocNotControlRecord);
}

// Release 2 uses the release 3 layout cut to 403 characters, while release 4 uses its own
// 524-character layout with the same values at other offsets.
TEST_F(IDocStatus, StatusControlRecordsOfEveryRelease) {
  const std::string r3 = Golden(464, {{0, "EDI_DC"},
                                      {10, "100"},
                                      {29, "740"},
                                      {35, "SYSTAT01"},
                                      {43, "2"},
                                      {54, "LS"},
                                      {56, "TORVALE"},
                                      {176, "2"},
                                      {178, "TORVALE"},
                                      {188, "LS"},
                                      {190, "TORVALE"},
                                      {403, "20240229"},
                                      {411, "134507"},
                                      {417, "STATUS"}});
  const struct {
    int release;
    std::string golden;
  } kCases[] = {
      {4, Golden(524, {{0, "EDI_DC40"},
                       {10, "100"},
                       {29, "740"},
                       {35, "2"},
                       {36, "2"},
                       {39, "SYSTAT01"},
                       {99, "STATUS"},
                       {148, "TORVALE"},
                       {158, "LS"},
                       {162, "TORVALE"},
                       {273, "LS"},
                       {277, "TORVALE"},
                       {378, "20240229"},
                       {386, "134507"}})},
      {3, r3},
      {2, r3.substr(0, 403)},  // its record ends before CREDAT, CRETIM and MESTYP
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.release);
    Loaded l(c.release);
    // versionIndex is the release minus one, so release 4 gives index 3.
    ASSERT_EQ(l.idoc.versionIndex, c.release - 1);
    ASSERT_EQ(l.idoc.BuildStatusControlRecord(), kIDocDone);
    EXPECT_EQ(LineOf([&](std::FILE* f) { return l.idoc.AppendStatusControlRecord(f); }),
              c.golden + "\r\n");
  }
}

TEST_F(IDocStatus, StatusControlFieldsStayInsideTheRecord) {
  Loaded l(2);
  // Before BuildStatusControlRecord there is no buffer: setters report kIDocNoRecordBuffer and
  // getters return nullopt.
  EXPECT_EQ(l.idoc.SetStatusControlField(0, "x"), kIDocNoRecordBuffer);
  EXPECT_EQ(l.idoc.GetStatusControlField(0), std::nullopt);
  ASSERT_EQ(l.idoc.BuildStatusControlRecord(), kIDocDone);
  const std::int16_t serial = IDoc::ControlFieldIndex("SERIAL");
  // SERIAL lies past the 403 characters of a release 2 record, so setting it succeeds but reading
  // it back gives an empty string.
  EXPECT_EQ(l.idoc.SetStatusControlField(serial, "0000000000000001"), kIDocDone);
  EXPECT_EQ(l.idoc.GetStatusControlField(serial), "") << "behind the 403 characters";
  // Values come back padded with blanks to the field width: seven letters plus three blanks here.
  EXPECT_EQ(l.idoc.GetStatusControlFieldByName("SNDPRN"), "TORVALE   ");
  // Indexes 37 and -1 are both rejected as bad rows.
  EXPECT_EQ(l.idoc.SetStatusControlField(37, "x"), kIDocBadRow);
  EXPECT_EQ(l.idoc.SetStatusControlField(-1, "x"), kIDocBadRow);
  EXPECT_EQ(l.idoc.SetStatusControlField(0, nullptr), kIDocMissingArgument);
  EXPECT_EQ(l.idoc.GetStatusControlField(37), std::nullopt);
  EXPECT_EQ(l.idoc.GetStatusControlFieldByName("SEGNUM"), std::nullopt);
  ASSERT_EQ(l.idoc.SetStatusControlField(1, "999"), kIDocDone);
  EXPECT_EQ(l.idoc.GetStatusControlField(1), "999");
  // The status control record is a separate buffer, so writing "999" into it leaves the loaded
  // control record at "100".
  EXPECT_EQ(l.idoc.GetControlField(1), "100") << "the loaded control record is another";
  // 405 is the 403-character release 2 record plus the CRLF.
  EXPECT_EQ(LineOf([&](std::FILE* f) { return l.idoc.AppendStatusControlRecord(f); }).size(), 405u);
  EXPECT_EQ(l.idoc.FreeStatusControlRecord(), kIDocDone);
  EXPECT_EQ(l.idoc.GetStatusControlFieldByName("SNDPRN"), std::nullopt);
  EXPECT_EQ(l.idoc.AppendStatusControlRecord(StreamOf("").get()), kIDocNoStatusControl);
}

// Release 4 writes a 1064-character E2STATS001 segment, and release 3 writes a 1056-character
// E2STATS one. The counter 7 becomes "000007", and code 0 fills both status fields with "00".
TEST_F(IDocStatus, StatusSegmentsOfReleases3And4) {
  const std::string text = "Error: Application document not posted";
  const struct {
    int release;
    bool after_status_record;
    std::string golden;
  } kCases[] = {
      {4, false,
       Golden(1064, {{0, "E2STATS001"},
                     {30, "100"},
                     {49, "000007"},
                     {55, "000000"},
                     {61, "02"},
                     {63, "EDI_DS40"},
                     {73, "100"},
                     {76, "0000000000004711"},
                     {92, "20240229"},
                     {100, "134507"},
                     {106, "00"},
                     {108, "ALICE"},
                     {120, "TORVALE"},
                     {190, "00"},
                     {198, text},
                     {504, "RI-1"},
                     {532, "RM-1"},
                     {546, "AK-1"},
                     {616, "I"}})},
      {3, true, Golden(1056, {{0, "E2STATS"},   {10, "100"},
                              {29, "000007"},   {35, "E2STATS"},
                              {45, "000000"},   {51, "02"},
                              {53, "5"},        {55, "EDI_DS"},
                              {65, "100"},      {68, "0000000000004711"},
                              {84, "20240229"}, {92, "134507"},
                              {98, "00"},       {100, "ALICE"},
                              {112, "TORVALE"}, {182, "00"},
                              {190, text},      {496, "RI-1"},
                              {510, "RG-1"},  // taken over from the status record
                              {524, "RM-1"},    {538, "AK-1"},
                              {608, "I"}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.release);
    Loaded l(c.release);
    // Here the status record is built with code 51, but the segment still shows "00", because its
    // status comes from its own argument; only RG-1 is taken from the status record.
    if (c.after_status_record) {
      ASSERT_EQ(l.idoc.BuildStatusRecord(51, "x"), kIDocDone);
    }
    ASSERT_EQ(l.idoc.BuildStatusSegment(7, "ALICE", 0, text.c_str()), kIDocDone);
    EXPECT_EQ(LineOf([&](std::FILE* f) { return l.idoc.AppendStatusSegment(f); }),
              c.golden + "\r\n");
  }
  // A release 2 load can build no segment, and its segment getters return nullopt.
  Loaded release2(2);
  EXPECT_EQ(release2.idoc.BuildStatusSegment(1, "ALICE", 1, "x"), kIDocNotControlRecord);
  EXPECT_EQ(release2.idoc.GetStatusSegmentField(71), std::nullopt);
  Loaded l(4);
  // A null user name leaves UNAME as 12 blanks.
  ASSERT_EQ(l.idoc.BuildStatusSegment(1, nullptr, 1, "x"), kIDocDone);
  EXPECT_EQ(l.idoc.GetStatusSegmentFieldByName("UNAME"), std::string(12, ' '));
  // Both rejected calls leave the previous segment in place, so DSEGNUM still reads "000001".
  EXPECT_EQ(l.idoc.BuildStatusSegment(1, "u", 100, "x"), kIDocBadStatusCode);
  EXPECT_EQ(l.idoc.BuildStatusSegment(1, "u", 1, nullptr), kIDocMissingArgument);
  EXPECT_EQ(l.idoc.GetStatusSegmentFieldByName("DSEGNUM"), "000001") << "kept";
}

TEST_F(IDocStatus, AStatusIDocAppendedToAFileReadsBackThroughTheModel) {
  win_test::ScratchDir dir;
  const std::string path = dir / "status.idoc";
  Loaded l(4);
  // Appending before any build reports an error and does not create the file. The segment append
  // reports a missing status record.
  EXPECT_EQ(l.idoc.AppendStatusRecord(path.c_str()), kIDocNoStatusRecord);
  EXPECT_EQ(l.idoc.AppendStatusControlRecord(path.c_str()), kIDocNoStatusControl);
  EXPECT_EQ(l.idoc.AppendStatusSegment(path.c_str()), kIDocNoStatusRecord);
  EXPECT_FALSE(std::ifstream(path).good()) << "nothing to write touches no file";
  ASSERT_EQ(l.idoc.BuildStatusControlRecord(), kIDocDone);
  ASSERT_EQ(l.idoc.BuildStatusRecord(53, "Application document posted"), kIDocDone);
  ASSERT_EQ(l.idoc.BuildStatusSegment(1, "ALICE", 53, "Application document posted"), kIDocDone);
  EXPECT_EQ(l.idoc.AppendStatusControlRecord(path.c_str()), kIDocDone);
  EXPECT_EQ(l.idoc.AppendStatusSegment(path.c_str()), kIDocDone);
  // A null path and a path into a missing directory both give kIDocCannotOpen, while a null stream
  // gives kIDocNoStream.
  EXPECT_EQ(l.idoc.AppendStatusRecord(static_cast<const char*>(nullptr)), kIDocCannotOpen);
  EXPECT_EQ(l.idoc.AppendStatusRecord(static_cast<std::FILE*>(nullptr)), kIDocNoStream);
  EXPECT_EQ(l.idoc.AppendStatusRecord((dir / "no/dir").c_str()), kIDocCannotOpen);

  const std::string bytes = win_test::ReadFile(path);
  // Only the control record and the segment were appended: 524 + CRLF + 1064 + CRLF bytes.
  EXPECT_EQ(bytes.size(), 524u + 2 + 1064 + 2);
  IDoc status;
  // Reading the file back yields a release 4 control record and one data record, so
  // FirstDataRecord already reports the last one. SDATA begins with the embedded status record's
  // table name.
  ASSERT_EQ(status.Open(path.c_str()), kIDocDone);
  EXPECT_EQ(status.versionIndex, 3);
  EXPECT_EQ(status.GetControlFieldByName("IDOCTYP"), "SYSTAT01" + std::string(22, ' '));
  EXPECT_EQ(status.GetControlFieldByName("MESTYP"), "STATUS" + std::string(24, ' '));
  ASSERT_EQ(status.FirstDataRecord(), kIDocLastDataRecord);
  EXPECT_EQ(status.GetDataFieldByName("SEGNAM"), "E2STATS001" + std::string(20, ' '));
  EXPECT_EQ(status.GetDataFieldByName("SDATA")->substr(0, 10), "EDI_DS40  ");
}

TEST_F(IDocStatus, CopiesOwnTheirStatusRecords) {
  Loaded l(3);
  ASSERT_EQ(l.idoc.BuildStatusRecord(12, "Dispatch OK"), kIDocDone);
  ASSERT_EQ(l.idoc.BuildStatusControlRecord(), kIDocDone);
  ASSERT_EQ(l.idoc.BuildStatusSegment(3, "ALICE", 12, "Dispatch OK"), kIDocDone);
  {
    // The copy gets its own three buffers, so changes to it never reach the original, which still
    // reads its values after the copy is destroyed.
    IDoc copy(l.idoc);
    ASSERT_EQ(copy.SetStatusField(IDoc::StatusFieldIndex("STATUS"), "99"), kIDocDone);
    ASSERT_EQ(copy.SetStatusControlField(1, "999"), kIDocDone);
    ASSERT_EQ(copy.SetStatusSegmentField(IDoc::StatusSegmentFieldIndex("UNAME"), "BOB"), kIDocDone);
    EXPECT_EQ(copy.GetStatusFieldByName("STATXT")->substr(0, 11), "Dispatch OK");
  }
  EXPECT_EQ(l.idoc.GetStatusFieldByName("STATUS"), "12");
  EXPECT_EQ(l.idoc.GetStatusControlField(1), "100");
  EXPECT_EQ(l.idoc.GetStatusSegmentFieldByName("UNAME"), "ALICE" + std::string(7, ' '));
  // A new load releases them all.
  auto next = StreamOf(Control(4) + "\r\n");
  // Loading again releases all three buffers, so each getter then returns nullopt.
  ASSERT_EQ(l.idoc.Load(next.get()), kIDocDone);
  EXPECT_EQ(l.idoc.GetStatusField(46), std::nullopt);
  EXPECT_EQ(l.idoc.GetStatusControlField(0), std::nullopt);
  EXPECT_EQ(l.idoc.GetStatusSegmentField(79), std::nullopt);
}

}  // namespace
