// idocferry sending files to the simulator: what reaches the system row by row, the renumbering,
// the SERIAL rules, the verbose levels and every failure a user can meet.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "idoc_client_nw/tests/ferry_test_support.h"

namespace {

using ferry_test::FerryRun;
using ferry_test::Field;
using ferry_test::Lines;
using ferry_test::RunResult;
using ferry_test::SentTid;
using ferry_test::SimulatorRun;
using Rows = std::vector<std::map<std::string, std::string>>;

// Runs idocferry against a simulator and compares, field by field, the rows it stores in the
// release-4 control and data tables with the record lines that were sent. Control40 and Data40
// build fixed-width records through idoc_test::Record, FieldsOf turns a record line into the
// name-to-value map a stored row should equal, and Docnum and Renumbered give the sequential
// DOCNUM that the program writes in place of the file's own. The FerrySend fixture writes input_
// and then runs the binary; Stored finds rows by the TID parsed from standard output, so it only
// makes sense after a run that printed one. Failure cases also check that nothing was stored.
constexpr char kControlTable[] = "IDOC_CONTROL_REC_40";
constexpr char kDataTable[] = "IDOC_DATA_REC_40";

// Zero-padded to 16 digits, e.g. Docnum(3) gives "0000000000000003"; the 17th byte holds the
// terminator.
std::string Docnum(int n) {
  char text[17];
  std::snprintf(text, sizeof text, "%016d", n);
  return text;
}

// width lets a test cut the line short: 504 ends it before SERIAL and 510 ends it inside SERIAL,
// as the SERIAL cases use.
std::string Control40(const std::string& docnum, const std::string& serial = "SER",
                      std::size_t width = kEdiDc40Width) {
  return idoc_test::Record(EdiDc40Fields,
                           {{"TABNAM", "EDI_DC40"},
                            {"MANDT", "800"},
                            {"DOCNUM", docnum},
                            {"IDOCTYP", "ORDERS05"},
                            {"MESTYP", "ORDERS"},
                            {"SNDPRN", "Q01CLNT800"},
                            {"RCVPRN", "EDIGATE"},
                            {"SERIAL", serial}},
                           width);
}

// segnum is written as six zero-padded digits, so 1 becomes "000001".
std::string Data40(const std::string& docnum, int segnum, const std::string& sdata) {
  char number[7];
  std::snprintf(number, sizeof number, "%06d", segnum);
  return idoc_test::Record(EdiDd40Fields, {{"SEGNAM", "E1EDP01"},
                                           {"MANDT", "800"},
                                           {"DOCNUM", docnum},
                                           {"SEGNUM", number},
                                           {"PSGNUM", "000000"},
                                           {"HLEVEL", "02"},
                                           {"SDATA", sdata}});
}

// `line` with `docnum` written over its DOCNUM at `position`.
std::string Renumbered(std::string line, std::size_t position, const std::string& docnum) {
  // position must be the DOCNUM column of the line's record type: the tests use 13 for control
  // lines and 33 for data lines.
  line.replace(position, kDocnumWidth, docnum);
  return line;
}

// Every field of a release-4 record line, by name, as a stored row holds it.
std::map<std::string, std::string> FieldsOf(const IdocFieldDef* table, const std::string& line) {
  std::map<std::string, std::string> fields;
  // The field table ends at the entry whose name is empty.
  for (const IdocFieldDef* f = table; f->name[0] != '\0'; ++f) {
    fields[f->name] = Field(table, line, f->name);
  }
  return fields;
}

class FerrySend : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    input_ = scratch_ / "in.idoc";
  }

  // front comes first, so with {"-v", "3"} in front args[6] is "-p" and args[7] the password,
  // which the password test overwrites.
  std::vector<std::string> Arguments(std::vector<std::string> front = {}) const {
    std::vector<std::string> args = std::move(front);
    args.insert(args.end(),
                {"-c", SimulatorRun::kClient, "-u", SimulatorRun::kUser, "-p",
                 SimulatorRun::kPassword, "-h", "127.0.0.1", "-s", sim_.port(), "file=" + input_});
    return args;
  }
  RunResult Send(const std::string& file_bytes, std::vector<std::string> front = {}) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function with a
    // value; a failed write is still reported.
    EXPECT_TRUE(win_test::WriteFile(input_, file_bytes));
    return FerryRun(Arguments(std::move(front)), scratch_.path());
  }
  // Sends `file_bytes` through a pipe: file=/dev/stdin, fed by the test.
  RunResult SendThroughPipe(const std::string& file_bytes) {
    std::vector<std::string> args = Arguments();
    args.back() = "file=/dev/stdin";
    return FerryRun(args, scratch_.path(), file_bytes);
  }
  // The line idocferry writes to standard error after a failure's message.
  std::string Where(const std::string& rest) const { return "idocferry: " + input_ + rest + "\n"; }
  Rows Stored(const RunResult& run, const char* table) {
    // The TID is parsed from the run's standard output, so a run that printed none has no rows to
    // look up.
    return sim_.StoredRows(SentTid(run.out), table);
  }

  SimulatorRun sim_;
  win_test::ScratchDir scratch_;
  std::string input_;
};

TEST_F(FerrySend, ThreeIDocsAreRenumberedInControlAndDataRows) {
  // Control lines carry DOCNUMs "0000000000099917", "4711" and empty, and d3 carries "XYZ"; all
  // are replaced by 1, 2 and 3 in file order, and each data row takes the number of the control
  // line it follows, hence {1, d1}, {1, d2}, {3, d3}.
  const std::vector<std::string> control = {Control40("0000000000099917"), Control40("4711"),
                                            Control40("")};
  const std::string d1 = Data40("0000000000099917", 1, "first");
  const std::string d2 = Data40("0000000000099917", 2, "second");
  const std::string d3 = Data40("XYZ", 1, "third");
  const RunResult run = Send(Lines({control[0], d1, d2, control[1], control[2], d3}));
  ASSERT_EQ(run.status, 0) << run.out;
  // The TID is taken from the same output, so only the text around it is checked here.
  EXPECT_EQ(run.out,
            "Successfully logged on to destination System-ID SIM)\n"
            "IDoc successfully sent using TID " +
                SentTid(run.out) + "\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(sim_.sim().StoredCount(), 1u);

  const Rows control_rows = Stored(run, kControlTable);
  ASSERT_EQ(control_rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto expected = FieldsOf(EdiDc40Fields, control[i]);
    expected["DOCNUM"] = Docnum(i + 1);
    EXPECT_EQ(control_rows[i], expected);
  }
  const Rows data_rows = Stored(run, kDataTable);
  const std::vector<std::pair<int, std::string>> kExpected = {{1, d1}, {1, d2}, {3, d3}};
  ASSERT_EQ(data_rows.size(), kExpected.size());
  for (std::size_t i = 0; i < kExpected.size(); ++i) {
    SCOPED_TRACE(i);
    auto expected = FieldsOf(EdiDd40Fields, kExpected[i].second);
    expected["DOCNUM"] = Docnum(kExpected[i].first);
    EXPECT_EQ(data_rows[i], expected);
  }
}

TEST_F(FerrySend, SerialIsFilledOnlyWhereTheLineDoesNotReachIt) {
  // When the line ends before SERIAL it is filled with the renumbered DOCNUM padded to 20; a blank
  // SERIAL stays blank; a line ending inside SERIAL keeps only the reached part, "202403",
  // unpadded; a given SERIAL is padded with blanks to 20.
  const struct {
    const char* why;
    std::string control;
    std::string serial;  // as stored
  } kCases[] = {
      {"line ends before SERIAL", Control40("1", "", 504), Docnum(1) + "    "},
      {"SERIAL of blanks stays blank", Control40("1", ""), std::string(20, ' ')},
      {"line ends inside SERIAL", Control40("1", "20240311", 510), "202403"},
      {"SERIAL given", Control40("1", "ABC"), "ABC" + std::string(17, ' ')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const RunResult run = Send(Lines({c.control}));
    ASSERT_EQ(run.status, 0) << run.out;
    const Rows rows = Stored(run, kControlTable);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("SERIAL"), c.serial);
  }
}

TEST_F(FerrySend, OlderReleasesGoAsReleaseFourRowsByFieldName) {
  // A release-2 line is kEdiDc2Width long, so fields past its end are stored empty; the release-3
  // line uses the full EdiDcFields width. Both are mapped into release-4 rows by field name.
  const std::string release2 = idoc_test::Record(EdiDcFields,
                                                 {{"TABNAM", "EDI_DC"},
                                                  {"MANDT", "800"},
                                                  {"DOCNUM", "0000000000000777"},
                                                  {"DOCTYP", "INVOIC01"},
                                                  {"RCVPRN", "EDIGATE"},
                                                  {"ARCKEY", "ARCHIVE-KEY"}},
                                                 kEdiDc2Width);
  const std::string release3 = idoc_test::Record(EdiDcFields, {{"TABNAM", "EDI_DC"},
                                                               {"DOCNUM", "0000000000000778"},
                                                               {"MESTYP", "INVOIC"},
                                                               {"IDOCTYP", "INVOIC01"},
                                                               {"SERIAL", "S3"}});
  const std::string data3 = idoc_test::Record(EdiDdFields, {{"TABNAM", "EDI_DD"},
                                                            {"MANDT", "800"},
                                                            {"DOCNUM", "0000000000000778"},
                                                            {"SEGNUM", "000001"},
                                                            {"SEGNAM", "E1EDK01"},
                                                            {"DTINT2", "XX"},
                                                            {"SDATA", "GBP"}});
  // Level 3 adds the dump of each record, used below to see the renumbered release-2 line.
  const RunResult run = Send(Lines({release2, release3, data3}), {"-v", "3"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The release-2 dump is the 403 characters of the record, so SERIAL does not show in it.
  EXPECT_NE(run.out.find("EDI_DC: " + Renumbered(release2, 13, Docnum(1)) + "\n"),
            std::string::npos);

  const Rows control = Stored(run, kControlTable);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0].at("TABNAM"), "EDI_DC    ");
  EXPECT_EQ(control[0].at("DOCNUM"), Docnum(1));
  EXPECT_EQ(control[0].at("RCVPRN"), Field(EdiDcFields, release2, "RCVPRN"));
  EXPECT_EQ(control[0].at("ARCKEY"), Field(EdiDcFields, release2, "ARCKEY"));
  // The release-2 line does not reach SERIAL, so it gets the DOCNUM fill of a short line, as in
  // the SERIAL cases.
  EXPECT_EQ(control[0].at("SERIAL"), Docnum(1) + "    ");
  for (const char* beyond :
       {"CREDAT", "CRETIM", "MESTYP", "IDOCTYP", "CIMTYP", "RCVPFC", "SNDPFC", "EXPRSS"}) {
    EXPECT_EQ(control[0].at(beyond), "") << beyond;
  }
  EXPECT_EQ(control[1].at("IDOCTYP"), "INVOIC01");  // 8 wide, as the release-3 file has it
  EXPECT_EQ(control[1].at("MESTYP"), "INVOIC");
  EXPECT_EQ(control[1].at("SERIAL"), "S3" + std::string(18, ' '));

  const Rows data = Stored(run, kDataTable);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].at("SEGNAM"), "E1EDK01   ");
  EXPECT_EQ(data[0].at("DOCNUM"), Docnum(2));
  EXPECT_EQ(data[0].at("SDATA"), Field(EdiDdFields, data3, "SDATA"));
  // SDATA is stored at its full 1000 characters, blanks included.
  EXPECT_EQ(data[0].at("SDATA").size(), 1000u);
}

TEST_F(FerrySend, VerboseLevelsAddTheirLines) {
  const std::string control = Control40("55");
  const std::string data = Data40("55", 1, "only segment");
  const std::string file = Lines({control, data});
  // The password is echoed only as asterisks.
  const std::string echo =
      "     Client = 100\n"
      "     User = ALICE\n"
      "     User  Password = *****\n"
      "     Host = 127.0.0.1\n"
      "     System = " +
      sim_.port() +
      "\n"
      "     Group = \n"
      "     SAP Program ID = \n"
      "     Function Module = \n"
      "     FileName = " +
      input_ + "\n";
  // Each dump shows its line with DOCNUM already renumbered, at column 13 for the control record
  // and 33 for the data record.
  const std::string dumps = "EDI_DC: " + Renumbered(control, 13, Docnum(1)) +
                            "\nEDI_DD: " + Renumbered(data, 33, Docnum(1)) + "\n";
  // Level -1 is not 0, so it prints the echo but none of the lines that need level 1 or more;
  // level 0 prints neither.
  for (int level : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(level);
    const RunResult run = Send(file, {"-v", std::to_string(level)});
    ASSERT_EQ(run.status, 0) << run.out;
    std::string expected = "Set verbose level to " + std::to_string(level) + "\n";
    if (level != 0) expected += echo;
    if (level >= 1) expected += "--- Starting Quaylink\n";
    if (level >= 2) expected += "Establishing Connection\n";
    expected += "Successfully logged on to destination System-ID SIM)\n";
    if (level >= 2) expected += "   Allocating Tables\n   Loading IDOC into RFC Tables\n";
    if (level >= 3) expected += dumps;
    expected += "IDoc successfully sent using TID " + SentTid(run.out) + "\n";
    if (level >= 1) expected += "--- Quaylink Finished\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(FerrySend, IDocWithoutDataRecordsSendsItsControlRowAlone) {
  const std::string control = Control40("9");
  const RunResult run = Send(Lines({control}), {"-v", "3"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("EDI_DC: " + Renumbered(control, 13, Docnum(1)) + "\n"),
            std::string::npos);
  // No data record was sent, so no EDI_DD dump appears even at level 3.
  EXPECT_EQ(run.out.find("EDI_DD: "), std::string::npos);
  EXPECT_EQ(Stored(run, kControlTable).size(), 1u);
  EXPECT_EQ(Stored(run, kDataTable).size(), 0u);
}

TEST_F(FerrySend, ValuesOutsideAsciiReachTheSystemWhole) {
  // 2-byte characters: the UTF-16 value is shorter than its UTF-8 bytes, and that length goes.
  const std::string name = "Müller Büromöbel GmbH, Hafenstraße 12, Zürich";
  const std::string control =
      idoc_test::Record(EdiDc40Fields, {{"TABNAM", "EDI_DC40"}, {"RCVLAD", name}});
  const std::string data =
      idoc_test::Record(EdiDd40Fields, {{"SEGNAM", "E1EDKA1"}, {"SDATA", name}});
  const RunResult run = Send(Lines({control, data}));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Stored(run, kControlTable).at(0).at("RCVLAD"), Field(EdiDc40Fields, control, "RCVLAD"));
  EXPECT_EQ(Stored(run, kDataTable).at(0).at("SDATA"), Field(EdiDd40Fields, data, "SDATA"));
}

TEST_F(FerrySend, BlankLinesAreNotSentAsDataRows) {
  const std::string control = Control40("1");
  const RunResult run = Send(Lines(
      {control, Data40("1", 1, "a"), std::string(1063, ' '), Data40("1", 2, "b"), "", "   "}));
  ASSERT_EQ(run.status, 0) << run.out;
  const Rows data = Stored(run, kDataTable);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].at("SEGNUM"), "000001");
  EXPECT_EQ(data[1].at("SEGNUM"), "000002");
}

TEST_F(FerrySend, FieldThatIsNotUtf8FailsTheRunNamesItsLineAndSendsNothing) {
  // The byte after M is not a valid UTF-8 sequence there.
  const std::string latin1_name = "M\xfcller";  // ISO 8859-1, not UTF-8
  const struct {
    const char* why;
    std::string file;
    std::string where;  // behind the file's name in the line on standard error
  } kCases[] = {
      {"control field",
       Lines({Control40("1"),
              idoc_test::Record(EdiDc40Fields, {{"TABNAM", "EDI_DC40"}, {"RCVLAD", latin1_name}})}),
       ", line 2 (IDoc 2), field RCVLAD: the bytes are not UTF-8"},
      {"data field", Lines({Control40("1"), Data40("1", 1, "ok"), "", Data40("1", 2, latin1_name)}),
       ", line 4 (IDoc 1), field SDATA: the bytes are not UTF-8"},
      {"character cut at the field's end",
       Lines({idoc_test::Record(EdiDc40Fields, {{"TABNAM", "EDI_DC40"}, {"MANDT", "80\xc3"}})}),
       ", line 1 (IDoc 1), field MANDT: the bytes are not UTF-8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const RunResult run = Send(c.file);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Successfully logged on to destination System-ID SIM)\n"
              "Can't save DC to Table - 1\n");
    EXPECT_EQ(run.err, Where(c.where));
  }
  EXPECT_EQ(sim_.sim().StoredCount(), 0u);
}

TEST_F(FerrySend, FileTheModelCannotReadSendsNothingAndNamesTheLine) {
  const std::string loaded = "Successfully logged on to destination System-ID SIM)\n";
  const std::string cannot_load = " - unable to load IDOC\n";
  const struct {
    const char* why;
    std::string bytes;
    std::string out;    // behind the logon line; "@" stands for the file's name
    std::string where;  // behind the file's name on standard error; none when empty
  } kCases[] = {
      {"empty file", "", "Error -2 when reading @" + cannot_load, ""},
      {"blank lines only", "\r\n   \r\n", "Error -2 when reading @" + cannot_load, ""},
      {"other text where the control line must stand", "\r\nno control line here\r\n",
       "Error -4 when reading @" + cannot_load,
       ", line 2: a control record must stand here, a line beginning \"EDI_DC\""},
      {"a second control line too long for the record buffer",
       Lines({Control40("1"), Control40("2") + std::string(3000, 'x')}),
       "Error -7 when reading @" + cannot_load, ", line 2: the line is longer than 2047 bytes"},
      {"a data line too long for the record buffer",
       Lines({Control40("1"), Data40("1", 1, "a"), Data40("1", 2, "b") + std::string(990, 'x')}),
       "Unable to Load first data segment - error -7\n",
       ", line 3: the line is longer than 2047 bytes"},
      {"a zero byte in a data line",
       Lines({Control40("1"), Control40("2"), Data40("2", 1, "a").replace(80, 1, 1, '\0')}),
       "Unable to Load first data segment - error -7\n", ", line 3: the line holds a zero byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const RunResult run = Send(c.bytes);
    EXPECT_EQ(run.status, 1);
    std::string out = c.out;
    // Only the first "@" is replaced, which is all any case holds.
    if (const std::size_t at = out.find('@'); at != std::string::npos) out.replace(at, 1, input_);
    EXPECT_EQ(run.out, loaded + out);
    EXPECT_EQ(run.err, c.where.empty() ? "" : Where(c.where));
  }
  EXPECT_EQ(sim_.sim().StoredCount(), 0u);
}

// What files from other tools bring: a byte order mark, LF line ends, trimmed lines, blank
// lines, a DOS end-of-file mark as the last byte. Each goes as the same rows as the plain file.
TEST_F(FerrySend, InputOfRealFilesGoesAsThePlainFileWould) {
  const std::vector<std::string> control = {Control40("7"), Control40("8")};
  const std::vector<std::string> data = {Data40("7", 1, "first"), Data40("7", 2, "second"),
                                         Data40("8", 1, "third")};
  // Drops trailing blanks; for an all-blank line find_last_not_of returns npos, and npos + 1 wraps
  // to 0, so the whole line is erased.
  auto trimmed = [](std::string line) { return line.erase(line.find_last_not_of(' ') + 1); };
  const std::string plain = Lines({control[0], data[0], data[1], control[1], data[2]});
  const struct {
    const char* why;
    std::string bytes;
    bool is_trimmed;  // the fields behind a trimmed line's end come as far as it reaches
  } kCases[] = {
      {"plain", plain, false},
      {"DOS end-of-file mark", plain + "\x1a", false},
      {"byte order mark", "\xEF\xBB\xBF" + plain, false},
      {"LF line ends, trimmed lines, blank lines, end-of-file mark",
       trimmed(control[0]) + "\n" + trimmed(data[0]) + "\n\n" + trimmed(data[1]) + "\n" +
           trimmed(control[1]) + "\n" + trimmed(data[2]) + "\n\n\x1a",
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const RunResult run = Send(c.bytes);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Rows control_rows = Stored(run, kControlTable);
    ASSERT_EQ(control_rows.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      // Expected rows come from the trimmed lines, so a field past a trimmed line's end is
      // expected as far as that shorter line reaches.
      auto expected = FieldsOf(EdiDc40Fields, c.is_trimmed ? trimmed(control[i]) : control[i]);
      expected["DOCNUM"] = Docnum(i + 1);
      EXPECT_EQ(control_rows[i], expected) << i;
    }
    const Rows data_rows = Stored(run, kDataTable);
    ASSERT_EQ(data_rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      auto expected = FieldsOf(EdiDd40Fields, c.is_trimmed ? trimmed(data[i]) : data[i]);
      expected["DOCNUM"] = Docnum(i < 2 ? 1 : 2);
      EXPECT_EQ(data_rows[i], expected) << i;
    }
  }
}

// The first IDoc holds about 1 MB, four times the window the IDoc file model starts with: it
// is read once, so it can come through a pipe.
TEST_F(FerrySend, AFileWhoseFirstIDocIsOneMegabyteGoesThroughAPipe) {
  std::vector<std::string> data;
  std::string file = Control40("1") + "\r\n";
  // 1000 segments in the first IDoc push the file past 1 MB, then a second IDoc with one segment
  // follows it.
  for (int n = 1; n <= 1000; ++n) {
    data.push_back(Data40("1", n, "segment " + std::to_string(n)));
    file += data.back() + "\r\n";
  }
  data.push_back(Data40("2", 1, "after the big one"));
  file += Lines({Control40("2"), data.back()});
  ASSERT_GT(file.size(), 1000000u);
  // Through /dev/stdin the input cannot be reopened or seeked, so this run shows the file is read
  // once.
  const RunResult run = SendThroughPipe(file);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(Stored(run, kControlTable).size(), 2u);
  const Rows data_rows = Stored(run, kDataTable);
  ASSERT_EQ(data_rows.size(), data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    auto expected = FieldsOf(EdiDd40Fields, data[i]);
    expected["DOCNUM"] = Docnum(i < 1000 ? 1 : 2);
    // ASSERT stops at the first wrong row of the 1001 instead of reporting every later one.
    ASSERT_EQ(data_rows[i], expected) << i;
  }
}

TEST_F(FerrySend, FunctionModulesTheSystemCannotServe) {
  // Z_NO_TABLES has no tables at all, and Z_CONTROL_ONLY keeps only the first table of the inbound
  // description, checked below to be the control table, so each module fails on a different
  // missing table.
  sapsim::FunctionDescription no_tables{"Z_NO_TABLES", {}};
  sim_.sim().AddFunction(no_tables);
  sapsim::FunctionDescription control_only = sapsim::IdocInboundAsynchronous();
  control_only.name = "Z_CONTROL_ONLY";
  control_only.tables.resize(1);
  ASSERT_EQ(control_only.tables[0].name, kControlTable);
  sim_.sim().AddFunction(control_only);

  const std::string logged_on = "Successfully logged on to destination System-ID SIM)\n";
  const struct {
    const char* module;
    std::string out;
  } kCases[] = {
      {"Z_UNKNOWN",
       logged_on +
           "Error getting metadata for function: Z_UNKNOWN, error: Function module Z_UNKNOWN not "
           "found\n"
           "Error creating IDOC_INBOUND_ASYNCHRONOUS function\n"},
      {"Z_NO_TABLES", logged_on + "ItCreate IDOC_CONTROL Failed\n"},
      {"Z_CONTROL_ONLY", logged_on + "ItCreate IDOC_DATA Failed\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.module);
    // -F names the function module to call instead of the default.
    const RunResult run = Send(Lines({Control40("1")}), {"-F", c.module});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_EQ(sim_.sim().StoredCount(), 0u);
}

TEST_F(FerrySend, RefusedSubmitReportsTheSystemsMessage) {
  const std::string hundred(100, 'm');
  // 61 copies of U+00E9, two UTF-8 bytes each.
  std::string accented;  // 61 characters, 122 bytes in UTF-8
  for (int i = 0; i < 61; ++i) accented += "\u00e9";
  const struct {
    const char* why;
    std::string message;
    std::string text;  // in the last line
  } kCases[] = {
      {"short message", "Transaction refused by the test", "Transaction refused by the test"},
      {"cut to 100 characters", hundred + "TAIL", hundred},
      {"does not fit 121 bytes", accented, "Error transmitting the IDoc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    sapsim::Switches switches;
    // A fresh Switches per case replaces the previous case's refusal.
    switches.refuse_submit = c.message;
    sim_.sim().SetSwitches(switches);
    const RunResult run = Send(Lines({Control40("1")}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Successfully logged on to destination System-ID SIM)\n"
              "Error sending IDoc: " +
                  c.message + "\nFailed to transmit IDoc - " + c.text + " - 1\n");
  }
  EXPECT_EQ(sim_.sim().StoredCount(), 0u);
}

TEST_F(FerrySend, RefusedLogonOrTidEndsTheRunBeforeAnythingIsRead) {
  const std::string logged_on = "Successfully logged on to destination System-ID SIM)\n";
  sapsim::Switches refuse_logon, refuse_tid;
  refuse_logon.refuse_logon = "Logon refused for this test";
  refuse_tid.refuse_tid = "No TID for this test";
  const struct {
    const char* why;
    sapsim::Switches switches;
    std::string out;
  } kCases[] = {
      {"logon", refuse_logon, "Error during logon: Logon refused for this test\n"},
      {"TID", refuse_tid, logged_on + "Error getting a TID: No TID for this test\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    sim_.sim().SetSwitches(c.switches);
    const RunResult run = Send(Lines({Control40("1")}), {"-v", "1"});
    EXPECT_EQ(run.status, 1);
    // Output is compared from the start marker on: a refused logon prints no logon line, a refused
    // TID comes after it, and both still print the finish line.
    const std::size_t start = run.out.find("--- Starting Quaylink\n");
    ASSERT_NE(start, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(start), "--- Starting Quaylink\n" + c.out + "--- Quaylink Finished\n");
  }
  EXPECT_EQ(sim_.sim().StoredCount(), 0u);
}

TEST_F(FerrySend, WrongPasswordIsRefusedAndNeverShown) {
  std::vector<std::string> args = Arguments({"-v", "3"});
  // args[7] is the password's slot because Arguments put two switches in front; the ASSERT below
  // checks that "-p" precedes it.
  args[7] = "wrong-pass";
  ASSERT_EQ(args[6], "-p");
  ASSERT_TRUE(win_test::WriteFile(input_, Lines({Control40("1")})));
  const RunResult run = FerryRun(args, scratch_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\nError during logon: "), std::string::npos) << run.out;
  // Even at level 3, which prints the most, the wrong password text never appears in the output.
  EXPECT_EQ(run.out.find("wrong-pass"), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(sim_.sim().StoredCount(), 0u);
}

}  // namespace
