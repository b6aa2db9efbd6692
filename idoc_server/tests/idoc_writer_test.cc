/*
 * Runs WriteIDocFile through the WriterFixture: each test builds a Packet of control and data rows
 * on a release-3 or release-4 handle, runs the writer with the console captured, and checks the
 * return code, the error message, the console lines and the contents of data_file. Write gives
 * each call a TID of its own unless the test has cleared current_tid, and clearing it is how a
 * call outside a transaction is exercised. Other tests cover record order, fixed line widths,
 * empty packets, missing tables, data rows with no control row, the archive fallback and a write
 * cut short inside a child process.
 */
#include "idoc_server/idoc_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "idoc_server/tests/console_capture.h"
#include "idoc_server/tests/writer_test_support.h"
#include "platform/win/tests/child_process.h"

namespace idocharbor {

namespace {

using namespace writer_test;
using tid_test::FileExists;
using tid_test::ReadFile;

// getline drops each line end and yields no empty element after a final newline, so back() is the
// last printed line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class IdocWriter : public WriterFixture {
 protected:
  // Runs the writer on `packet` with the console captured, as a transaction of its own (a TID
  // not used before) unless the test has left no transaction.
  RFC_RC Write(const Packet& packet, int version = 4) {
    // %014d pads the counter to 14 digits, so the first call uses WRITERTEST00000000000001, 24
    // characters in all.
    if (current_tid[0] != '\0') {
      std::snprintf(current_tid, sizeof current_tid, "WRITERTEST%014d", ++transactions_);
    }
    harbor_test::ConsoleCapture capture;
    // Clearing the error info keeps a message from an earlier call out of this call's assertions.
    error_ = RFC_ERROR_INFO{};
    const RFC_RC rc = WriteIDocFile(packet.handle(), &error_, version);
    // Reading after the call takes in everything the writer printed while it ran.
    console_ = capture.Out();
    return rc;
  }
  std::string Message() const { return U8(error_.message); }

  RFC_ERROR_INFO error_{};
  std::string console_;
  int transactions_ = 0;
};

// With {1,1,2}, E1EDK01 and E1EDK02 go to DOCNUM 1 and E1EDK03 to DOCNUM 2; with {2,1,1}, E1EDK01
// goes to 2 and E1EDK02 and E1EDK03 go to 1.
TEST_F(IdocWriter, EachControlLineIsFollowedByItsDataLinesInTableOrder) {
  // Data rows grouped per IDoc, and the same rows interleaved: the file is the same.
  const std::vector<std::vector<int>> orders = {{1, 1, 2}, {2, 1, 1}};
  for (const auto& order : orders) {
    // The file is removed so that the second order starts from an empty file instead of appending
    // to the first.
    std::remove(data_file);
    Packet packet(Suite().release4());
    packet.Add(kControl40, ControlFields40(1)).Add(kControl40, ControlFields40(2));
    int segment = 0;
    for (const int docnum : order) {
      packet.Add(kData40, DataFields40(docnum, "E1EDK0" + std::to_string(++segment), "payload"));
    }
    ASSERT_EQ(Write(packet), RFC_OK) << Message();
    std::string second_of_1 = order[0] == 1 ? "E1EDK02" : "E1EDK03";
    std::string first_of_1 = order[0] == 1 ? "E1EDK01" : "E1EDK02";
    std::string of_2 = order[0] == 1 ? "E1EDK03" : "E1EDK01";
    EXPECT_EQ(DataFile(), ControlLine40(1) + DataLine40(1, first_of_1, "payload") +
                              DataLine40(1, second_of_1, "payload") + ControlLine40(2) +
                              DataLine40(2, of_2, "payload"));
    EXPECT_EQ(Lines(console_).back(), std::string("   Closed output file ") + data_file);
  }
}

TEST_F(IdocWriter, ConsoleShowsEveryFieldItReads) {
  // Level 2 makes the writer print one line per field read, which the count and the content checks
  // below rely on.
  verbose_level = 2;
  Packet packet(Suite().release4());
  packet.Add(kControl40, ControlFields40(7)).Add(kData40, DataFields40(7, "E1EDK01", "x"));
  ASSERT_EQ(Write(packet), RFC_OK);
  const std::vector<std::string> lines = Lines(console_);
  // 1 count, DOCNUM and 36 fields, 1 count, DOCNUM and 7 fields, the close and two counts.
  ASSERT_EQ(lines.size(), 1u + 37 + 1 + 8 + 3) << console_;
  EXPECT_EQ(lines[0], "CONTROL RECORD contains 1 lines)");
  EXPECT_EQ(lines[1],
            "DOCNUM:length=16, \"0000000000000007\", outLen=17, resultLen=16, strLen =16");
  // The control fields follow the DOCNUM line in table order from index 2, so MESTYP at 2+11 is
  // the table's twelfth row.
  for (std::size_t i = 0; i < kEdiDc40FieldCount; ++i) {
    EXPECT_EQ(lines[2 + i].rfind(std::string(EdiDc40Fields[i].name) + ":length=", 0), 0u)
        << lines[2 + i];
  }
  // outLen is resultLen plus one: ORDERS gives 6 and 7, and the empty SERIAL gives 0 and 1,
  // printed as blanks only.
  EXPECT_EQ(
      lines[2 + 11],
      "MESTYP:length=30, \"ORDERS                        \", outLen=7, resultLen=6, strLen =6");
  EXPECT_EQ(lines[2 + 35],
            "SERIAL:length=20, \"                    \", outLen=1, resultLen=0, strLen =0");
  EXPECT_EQ(lines[38], "DATA RECORD contains (1 lines)");
  EXPECT_EQ(lines[39].rfind("DOCNUM:length=16, \"0000000000000007\"", 0), 0u);
  for (std::size_t i = 0; i < kEdiDd40FieldCount; ++i) {
    EXPECT_EQ(lines[40 + i].rfind(std::string(EdiDd40Fields[i].name) + ":length=", 0), 0u)
        << lines[40 + i];
  }
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{std::string("   Closed output file ") + data_file,
                                      "   Wrote 1 EDI_DC records in IDOC file",
                                      "   Wrote 1 EDI_DD records in IDOC file"}));
}

TEST_F(IdocWriter, EveryLineKeepsItsLengthWhateverTheValues) {
  Packet packet(Suite().release4());
  // SDATA is 1000 wide, so the 2-byte character after the 999 S does not fit and is dropped,
  // leaving a blank; CR and LF in the segment name each become a blank, giving "E1  X".
  const std::string long_sdata = std::string(999, 'S') + "\xC3\x84";  // 1001 bytes of UTF-8
  packet.Add(kControl40, ControlFields40(1))
      .Add(kData40, DataFields40(1, "E1\r\nX", long_sdata))
      .Add(kData40, DataFields40(1, "E1EDP01", std::string(1000, 'T')));
  ASSERT_EQ(Write(packet), RFC_OK);
  EXPECT_EQ(DataFile(), ControlLine40(1) + DataLine40(1, "E1  X", std::string(999, 'S')) +
                            DataLine40(1, "E1EDP01", std::string(1000, 'T')));
}

// An empty packet writes no file and still clears current_tid.
TEST_F(IdocWriter, EmptyPacketTouchesNoFileAndEndsTheTransactionMark) {
  Packet packet(Suite().release4());
  ASSERT_EQ(Write(packet), RFC_OK);
  EXPECT_EQ(console_, "IDoc is empty\n");
  EXPECT_FALSE(FileExists(data_file));
  EXPECT_STREQ(current_tid, "");
}

// Clearing current_tid makes Write keep it empty; the refusal comes before any console output or
// file access.
TEST_F(IdocWriter, CallOutsideATransactionIsRefused) {
  current_tid[0] = '\0';
  Packet packet(Suite().release4());
  packet.Add(kControl40, ControlFields40(1));
  EXPECT_EQ(Write(packet), RFC_EXTERNAL_FAILURE);
  EXPECT_EQ(error_.code, RFC_EXTERNAL_FAILURE);
  EXPECT_EQ(Message(), "Can't execute IDocs via synchronous RFC");
  EXPECT_EQ(console_, "");
  EXPECT_FALSE(FileExists(data_file));
}

// Release-3 tables with version 3 still produce release-4 lines: the width is kEdiDc40Width and
// the values sit at release-4 offsets, such as DOCNUM at 13 and SNDPRN at 162.
TEST_F(IdocWriter, ReleaseThreeTablesGiveReleaseFourLines) {
  Packet packet(Suite().release3());
  packet
      .Add(u"IDOC_CONTROL", {{"TABNAM", "EDI_DC"},
                             {"MANDT", "100"},
                             {"DOCNUM", Docnum(3)},
                             {"IDOCTYP", "ORDERS02"},
                             {"MESTYP", "ORDERS"},
                             {"SNDPRN", "PARTNER01"}})
      .Add(u"IDOC_DATA", {{"TABNAM", "EDI_DD"},
                          {"SEGNAM", "E1EDK01"},
                          {"MANDT", "100"},
                          {"DOCNUM", Docnum(3)},
                          {"SEGNUM", "000001"},
                          {"SDATA", "release three"}});
  ASSERT_EQ(Write(packet, 3), RFC_OK) << Message();
  EXPECT_EQ(DataFile(), Line(kEdiDc40Width, {{0, "EDI_DC"},
                                             {10, "100"},
                                             {13, Docnum(3)},
                                             {39, "ORDERS02"},
                                             {99, "ORDERS"},
                                             {162, "PARTNER01"}}) +
                            DataLine40(3, "E1EDK01", "release three"));
}

TEST_F(IdocWriter, MissingTableFailsAndEndsTheTransactionMark) {
  constexpr struct {
    bool release4_handle;  // else the module without a data table
    int version;
    const char* console;
  } kCases[] = {
      {true, 3, "Error getting Control Record: "},  // release-3 names on a release-4 call
      {false, 4, "Error getting Data Records: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.console);
    // The TID is set again on each pass, because each failure clears it and Write only renumbers a
    // TID that is not empty.
    std::snprintf(current_tid, sizeof current_tid, "%s", tid_test::kTid1);
    Packet packet(c.release4_handle ? Suite().release4() : Suite().control_only());
    packet.Add(kControl40, ControlFields40(1));
    EXPECT_EQ(Write(packet, c.version), RFC_EXTERNAL_FAILURE);
    EXPECT_EQ(console_, c.console + Message());  // the library's message, no line end
    EXPECT_FALSE(Message().empty());
    EXPECT_STREQ(current_tid, "");
    EXPECT_FALSE(FileExists(data_file));
  }
}

// The earlier content must survive both packets, so the unmatched DOCNUM 9 row is found before
// anything is written, even when DOCNUM 1 has its control row.
TEST_F(IdocWriter, DataRowsOfNoControlRowFailThePacketAndNameTheirDocnum) {
  ASSERT_TRUE(win_test::WriteFile(data_file, "earlier\r\n"));
  Packet with_control(Suite().release4());
  with_control.Add(kControl40, ControlFields40(1))
      .Add(kData40, DataFields40(1, "E1EDK01", "a"))
      .Add(kData40, DataFields40(9, "E1EDK01", "b"));
  Packet without_control(Suite().release4());
  without_control.Add(kData40, DataFields40(9, "E1EDK01", "b"));
  for (const Packet* packet : {&with_control, &without_control}) {
    EXPECT_EQ(Write(*packet), RFC_EXTERNAL_FAILURE);
    EXPECT_EQ(error_.code, RFC_EXTERNAL_FAILURE);
    EXPECT_EQ(Message(),
              "IDoc data record with DOCNUM 0000000000000009 has no control record "
              "in the packet\n");
    EXPECT_EQ(DataFile(), "earlier\r\n");
  }
}

// The IDoc file's directory is missing, so the packet goes to the archive after more than 20000 ms
// of fake-clock waiting; once the directory exists, the next packet returns to the IDoc file and
// archive_in_use is cleared.
TEST_F(IdocWriter, ArchiveTakesThePacketWhileTheIdocFileStaysShut) {
  const std::string shut = dir_ / "imports/ALEOUTBOUND.DAT";  // no such directory yet
  std::snprintf(data_file, sizeof data_file, "%s", shut.c_str());
  Packet packet(Suite().release4());
  packet.Add(kControl40, ControlFields40(1)).Add(kData40, DataFields40(1, "E1EDK01", "a"));
  ASSERT_EQ(Write(packet), RFC_OK);
  EXPECT_TRUE(archive_in_use);
  EXPECT_EQ(Lines(console_).back(), "   Closed output file UNPROCESSEDALEOUTB.DAT");
  EXPECT_EQ(ReadFile(kArchiveFileName), ControlLine40(1) + DataLine40(1, "E1EDK01", "a"));
  EXPECT_GT(clock_.slept_ms(), 20000);

  ASSERT_EQ(::mkdir((dir_ / "imports").c_str(), 0700), 0);
  ASSERT_EQ(Write(packet), RFC_OK);
  EXPECT_FALSE(archive_in_use);
  EXPECT_EQ(ReadFile(shut), ControlLine40(1) + DataLine40(1, "E1EDK01", "a"));
}

// A directory in the archive file's place means neither file opens; unlike a missing table, this
// failure leaves current_tid set.
TEST_F(IdocWriter, NoFileOpensWithinTheBudget) {
  const std::string shut = dir_ / "imports/ALEOUTBOUND.DAT";
  std::snprintf(data_file, sizeof data_file, "%s", shut.c_str());
  ASSERT_EQ(::mkdir(kArchiveFileName, 0700), 0);
  Packet packet(Suite().release4());
  packet.Add(kControl40, ControlFields40(1));
  EXPECT_EQ(Write(packet), RFC_EXTERNAL_FAILURE);
  EXPECT_EQ(Message(), "Failed to open IDocFile " + shut + ", errno = 2\n");  // ENOENT, its own
  EXPECT_EQ(console_, "");
  EXPECT_STRNE(current_tid, "");
}

// The file size limit cuts the packet's write short: the error says so (EFBIG, not EIO), and
// nothing of the packet stays in the file.
TEST_F(IdocWriter, FailedWriteLeavesNothingOfThePacket) {
  ASSERT_TRUE(win_test::WriteFile(data_file, "earlier\r\n"));
  Packet packet(Suite().release4());
  packet.Add(kControl40, ControlFields40(1)).Add(kData40, DataFields40(1, "E1EDK01", "a"));
  // The child ignores SIGXFSZ so that a write past the 600-byte limit returns an error instead of
  // ending the process; exit codes 100 to 102 tell which step failed.
  win_test::Child child([&](win_test::Child&) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{600, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    if (Write(packet) != RFC_EXTERNAL_FAILURE) return 101;
    return Message() == std::string("Failed to write to IDocFile ") + data_file + ", errno = 27\n"
               ? 0
               : 102;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(DataFile(), "earlier\r\n");
}

}  // namespace

}  // namespace idocharbor
