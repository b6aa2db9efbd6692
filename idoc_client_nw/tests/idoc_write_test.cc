/*
 * Tests the IDoc model's writers. WriteTo and WritePaddedTo copy the loaded IDoc into another
 * stream, AppendToFile and AppendPaddedToFile add it to a file, and RewriteControlRecord and
 * RewriteDataRecord write changed records back over the source lines in place. The writers take
 * the control record from memory and each data line from the source stream. They renumber SEGNUM
 * from 1 in each IDoc, end every line with CR LF, and leave the reading position where it was. The
 * tests also cover SetControlRecord, the trailer written after the control record, and Dump's
 * printout.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "idoc_client_nw/idoc_file.h"
#include "idoc_client_nw/tests/idoc_test_files.h"
#include "platform/win/tests/scratch.h"

namespace {

using idoc_test::Control3;
using idoc_test::Control40;
using idoc_test::Data3;
using idoc_test::Data40;
using idoc_test::Lines;
using idoc_test::StreamOf;
using idoc_test::TranscriptOf;

// What `write` puts into a stream, as bytes.
template <typename Write>
std::string Written(Write write, std::int16_t* result) {
  // The stream starts empty, so the returned bytes are exactly what the writer put there.
  auto out = StreamOf("");
  *result = write(out.get());
  return idoc_test::Contents(out.get());
}

std::string WithSegnum(std::string line, std::size_t at, const char* segnum) {
  // Overwrites the six characters of SEGNUM. These tests find it at 49 in a release-4 data line
  // and at 29 in a release-3 one.
  return line.replace(at, 6, segnum);
}

TEST(IDocWrite, RenumbersSegnumAndEndsEveryLineWithCrLf) {
  // Odd SEGNUM values, an LF file, a blank line, a line too short to hold SEGNUM and a last line
  // without its line end.
  const std::string d1 = WithSegnum(Data40(1, 0, "one"), 49, "000007");
  // A SEGNUM that is not a number is renumbered all the same.
  const std::string d2 = WithSegnum(Data40(1, 0, "two"), 49, "abcdef");
  const std::string d3 = WithSegnum(Data40(1, 0, "three"), 49, "     9");
  // At 52 characters the line stops three characters into SEGNUM (49 to 54), so it is written
  // unchanged. It still takes number 4, which is why d5 comes out as 5.
  const std::string shorter = Data40(1, 4, "").substr(0, 52);
  const std::string d5 = Data40(1, 5, "five");
  // The blank line between d2 and d3 is dropped from the output and takes no number.
  auto source = StreamOf(Lines({Control40(1), d1, d2, "", d3, shorter}, "\n") + d5);
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  ASSERT_EQ(idoc.SetControlField(2, "0000000000000042"), kIDocDone);  // from memory, not file
  ASSERT_EQ(idoc.SetTrailer("<trailer>"), kIDocDone);
  std::int16_t result = 0;
  std::string out = Written([&](std::FILE* f) { return idoc.WriteTo(f); }, &result);
  EXPECT_EQ(result, kIDocDone);
  // DOCNUM lies at 13 and runs 16 characters, and the trailer follows the control record on the
  // same line.
  std::string control = Control40(1).replace(13, 16, "0000000000000042");
  EXPECT_EQ(
      out, Lines({control + "<trailer>", WithSegnum(d1, 49, "     1"), WithSegnum(d2, 49, "     2"),
                  WithSegnum(d3, 49, "     3"), shorter, WithSegnum(d5, 49, "     5")},
                 "\r\n"));
  // The cut line reads back with an empty SDATA, hence the empty entry between three and five.
  EXPECT_EQ(TranscriptOf(out), "4 0000000000000042 one,two,three,,five last\n");

  // Release 3 keeps SEGNUM at 29; an IDoc without data lines is its control line alone.
  auto release3 = StreamOf(Lines({Control3(2), Data3(2, 8, "x"), Control3(3)}, "\r\n"));
  ASSERT_EQ(idoc.Load(release3.get()), kIDocDone);
  out = Written([&](std::FILE* f) { return idoc.WriteTo(f); }, &result);
  // SEGNUM 8 becomes 1 because numbering starts again in each IDoc.
  EXPECT_EQ(out, Lines({Control3(2), WithSegnum(Data3(2, 8, "x"), 29, "     1")}, "\r\n"));
  ASSERT_EQ(idoc.Load(release3.get()), kIDocDone);
  out = Written([&](std::FILE* f) { return idoc.WriteTo(f); }, &result);
  EXPECT_EQ(out, Control3(3) + "\r\n");
  // The writers leave the reading where it was: nothing follows.
  EXPECT_EQ(idoc.Load(release3.get()), kIDocStreamFailed);
}

TEST(IDocWrite, NumbersPastSixDigitsAreCutToSixCharacters) {
  // The shortest release-4 data lines that hold SEGNUM, 100,001 of them.
  const std::string data = Data40(1, 0, "").substr(0, 55);
  std::string file = Control40(1) + "\r\n";
  for (int i = 0; i < 100001; ++i) file += data + "\r\n";
  auto source = StreamOf(file);
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  const struct {
    bool padded;
    const char* at99999;
    const char* at100000;
    const char* at100001;
  } kCases[] = {{false, " 99999", "100000", "100001"}, {true, " 99999", " 10000", " 10000"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.padded ? "% 6d" : "%6d");
    std::int16_t result = 0;
    std::string out =
        Written([&](std::FILE* f) { return c.padded ? idoc.WritePaddedTo(f, 0) : idoc.WriteTo(f); },
                &result);
    ASSERT_EQ(result, kIDocDone);
    const std::size_t line = 57;
    const std::size_t first = Control40(1).size() + 2;
    EXPECT_EQ(out.substr(first + 49, 6), "     1");
    EXPECT_EQ(out.substr(first + 99998 * line + 49, 6), c.at99999);
    EXPECT_EQ(out.substr(first + 99999 * line + 49, 6), c.at100000);
    EXPECT_EQ(out.substr(first + 100000 * line + 49, 6), c.at100001);
    // Cutting keeps every line's length, so the output is as long as the CR LF input.
    EXPECT_EQ(out.size(), file.size());
  }
}

TEST(IDocWrite, PaddingFillsTheControlRecordToItsLengthAndNoFurther) {
  // Padding fills the control record to its release's length, 524 for release 4, and then adds
  // `extra` blanks. So 524 + 1523 = 2047 characters are accepted, while 2048 are refused and
  // nothing is written. A negative extra writes the record as it stands, without padding.
  const struct {
    const char* name;
    std::string control;
    std::int32_t extra;
    std::int16_t result;
    std::string written;  // the control line written, without CR LF
  } kCases[] = {
      {"trimmed record, no extra", Control40(1).substr(0, 100), 0, kIDocDone, Control40(1)},
      {"full record stays", Control40(1), 0, kIDocDone, Control40(1)},
      {"extra blanks", Control40(1), 5, kIDocDone, Control40(1) + "     "},
      {"up to the buffer", Control40(1), 1523, kIDocDone, Control40(1) + std::string(1523, ' ')},
      {"beyond the buffer", Control40(1).substr(0, 100), 1524, kIDocBadLine, ""},
      {"negative extra", Control40(1).substr(0, 100), -500, kIDocDone, Control40(1).substr(0, 100)},
      {"release 3", Control3(1).substr(0, 50), 0, kIDocDone, Control3(1)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto source = StreamOf(Lines({c.control, Data40(1, 1, "d")}, "\r\n"));
    IDoc idoc;
    ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
    std::int16_t result = 0;
    std::string out =
        Written([&](std::FILE* f) { return idoc.WritePaddedTo(f, c.extra); }, &result);
    EXPECT_EQ(result, c.result);
    if (c.result == kIDocDone) {
      EXPECT_EQ(out.substr(0, out.find("\r\n")), c.written);
      EXPECT_EQ(std::string(idoc.control), c.written) << "the record stays padded";
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(std::string(idoc.control), c.control) << "a refused padding changes nothing";
    }
  }
}

TEST(IDocWrite, PaddingKeepsAFieldSetBehindAShortLinesEnd) {
  // A 500-character control line: the record's text in memory ends there, before SERIAL.
  auto source = StreamOf(Lines({Control40(1, 500)}, "\r\n"));
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  ASSERT_EQ(idoc.SetControlField(IDoc::ControlFieldIndex("SERIAL"), "0000000000000001"), kIDocDone);
  std::int16_t result = 0;
  EXPECT_EQ(Written([&](std::FILE* f) { return idoc.WriteTo(f); }, &result),
            Control40(1, 500) + "\r\n")
      << "unpadded, the record's text ends with the line";
  // Padding adds blanks from 500 to 504, keeps SERIAL's 16 characters at 504, and adds 4 more
  // blanks to reach 524.
  EXPECT_EQ(Written([&](std::FILE* f) { return idoc.WritePaddedTo(f, 0); }, &result),
            Control40(1, 504) + "0000000000000001    \r\n");
  EXPECT_EQ(idoc.WritePaddedTo(nullptr, 0), kIDocNoStream);
}

TEST(IDocWrite, AppendsToFilesAndTheModelReadsThemBack) {
  win_test::ScratchDir dir;
  const std::string path = dir / "out.idoc";
  // Width 403 makes a release-3 fixture read as release 2, as the transcript's first line shows.
  ASSERT_TRUE(win_test::WriteFile(path, Lines({Control3(9, 403)}, "\r\n")));
  // Two IDocs in an LF file; each Load reads the next one.
  auto source = StreamOf(
      Lines({Control40(1), Data40(1, 5, "a"), Control40(2, 300), Data40(2, 6, "b")}, "\n"));
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  EXPECT_EQ(idoc.AppendToFile(path.c_str()), kIDocDone);
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  // Padding with extra 2 turns the 300-character control line into the full record plus two
  // blanks.
  EXPECT_EQ(idoc.AppendPaddedToFile(path.c_str(), 2), kIDocDone);
  // The appended IDocs follow the existing bytes, with CR LF line ends and SEGNUM renumbered from
  // 1 in each IDoc.
  EXPECT_EQ(win_test::ReadFile(path),
            Lines({Control3(9, 403), Control40(1), WithSegnum(Data40(1, 5, "a"), 49, "     1"),
                   Control40(2) + "  ", WithSegnum(Data40(2, 6, "b"), 49, "     1")},
                  "\r\n"));
  EXPECT_EQ(TranscriptOf(win_test::ReadFile(path)),
            "2 0000000000000009 - more\n4 0000000000000001 a more\n4 0000000000000002 b last\n");

  const std::string fresh = dir / "fresh.idoc";
  EXPECT_EQ(idoc.AppendToFile(fresh.c_str()), kIDocDone) << "a missing file is created";
  EXPECT_EQ(idoc.AppendToFile(nullptr), kIDocCannotOpen);
  EXPECT_EQ(idoc.AppendToFile((dir / "no/such/dir.idoc").c_str()), kIDocCannotOpen);
  // Captured so the failed padded append below can be shown to leave the control record unpadded.
  const std::string control(idoc.control);
  EXPECT_EQ(idoc.AppendPaddedToFile((dir / "no/such/dir.idoc").c_str(), 9), kIDocCannotOpen);
  EXPECT_EQ(std::string(idoc.control), control) << "the IDoc is unchanged";
}

TEST(IDocWrite, AFailedAppendLeavesTheFileAsItWas) {
  win_test::ScratchDir dir;
  const std::string path = dir / "out.idoc";
  const std::string before = Lines({Control40(7)}, "\r\n");
  ASSERT_TRUE(win_test::WriteFile(path, before));
  // The 985 extra characters make a data line that the model refuses when the append reads it. The
  // file must still hold exactly its earlier bytes, with no new control line.
  auto source = StreamOf(Lines({Control40(1), Data40(1, 1, "a") + std::string(985, 'x')}, "\n"));
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  EXPECT_EQ(idoc.AppendToFile(path.c_str()), kIDocBadLine) << "its data line cannot be read";
  EXPECT_EQ(win_test::ReadFile(path), before);
  // Past the refused line, the source yields no further IDoc.
  ASSERT_EQ(idoc.Load(source.get()), kIDocStreamFailed);

  auto good = StreamOf(Lines({Control40(1), Data40(1, 1, "a")}, "\n"));
  ASSERT_EQ(idoc.Load(good.get()), kIDocDone);
  // Writes to /dev/full fail for lack of space, so the append must report a stream failure. The
  // check runs only where the device is writable.
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(idoc.AppendToFile("/dev/full"), kIDocStreamFailed) << "a full disk is no success";
  }
}

TEST(IDocWrite, WritersNeedAnIDocAndItsStream) {
  IDoc idoc;
  auto out = StreamOf("");
  // A fresh IDoc has no source stream, so each writer refuses it.
  EXPECT_EQ(idoc.WriteTo(out.get()), kIDocNoStream);
  EXPECT_EQ(idoc.RewriteControlRecord(), kIDocNoStream);
  EXPECT_EQ(idoc.RewriteDataRecord(), kIDocNoStream);
  auto source = StreamOf(Lines({Control40(1)}, "\r\n"));
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  EXPECT_EQ(idoc.WriteTo(nullptr), kIDocNoStream);
  EXPECT_EQ(idoc.RewriteDataRecord(), kIDocNoDataRecord) << "no data record was read";
  // Index 3 is release 4, which matches Control40's record.
  EXPECT_EQ(idoc.SetControlRecord(3, Control40(1).c_str()), kIDocDone);
  EXPECT_EQ(idoc.WriteTo(out.get()), kIDocNoStream) << "SetControlRecord drops the stream";
}

TEST(IDocRewrite, WritesOverTheLineWithoutChangingItsLength) {
  const std::string d1 = Data40(1, 1, "first").substr(0, 70);
  const std::string d2 = Data40(1, 2, "second").substr(0, 70);
  const std::string file = Lines({Control40(1, 510), d1, d2, Control40(2)}, "\r\n");
  auto source = StreamOf(file);
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  ASSERT_EQ(idoc.FirstDataRecord(), kIDocDone);
  // The copy is taken after the first data record was read, so its rewrites aim at the same
  // control and data lines as idoc's.
  IDoc longer(idoc);

  ASSERT_EQ(idoc.SetDataField(IDoc::DataFieldIndex("SEGNUM"), "000099"), kIDocDone);
  EXPECT_EQ(idoc.RewriteDataRecord(), kIDocDone);
  ASSERT_EQ(idoc.SetControlField(2, "0000000000000077"), kIDocDone);
  // Cutting the record at 400 makes it shorter than the 510-character line, so the rewrite fills
  // characters 400 to 509 with blanks.
  idoc.control[400] = '\0';  // a shorter record: padded with blanks to the line's length
  EXPECT_EQ(idoc.RewriteControlRecord(), kIDocDone);
  // Longer records are refused and write nothing: SERIAL reaches past the 510-character line,
  // SDATA past the 70-character data line.
  ASSERT_EQ(longer.SetControlField(IDoc::ControlFieldIndex("SERIAL"), "1"), kIDocDone);
  // SERIAL starts at 504 and runs 16 characters, past the line's 510.
  EXPECT_EQ(longer.RewriteControlRecord(), kIDocBadLine);
  ASSERT_EQ(longer.SetDataField(IDoc::DataFieldIndex("SDATA"), "x"), kIDocDone);
  EXPECT_EQ(longer.RewriteDataRecord(), kIDocBadLine);

  // The reading goes on where it stood, and sees the new bytes.
  EXPECT_EQ(idoc.NextDataRecord(), kIDocLastDataRecord);
  // NextDataRecord reads the second line, which neither rewrite touched.
  EXPECT_EQ(idoc.GetDataFieldByName("SEGNUM"), "000002");
  ASSERT_EQ(idoc.FirstDataRecord(), kIDocDone);
  // Reading the first line again shows that the new SEGNUM reached the stream.
  EXPECT_EQ(idoc.GetDataFieldByName("SEGNUM"), "000099");

  std::string expected = file;
  expected.replace(13, 16, "0000000000000077");
  expected.replace(400, 110, std::string(110, ' '));
  // The first data line starts at 510 + 2 = 512, so its SEGNUM lies at 512 + 49.
  expected.replace(512 + 49, 6, "000099");
  EXPECT_EQ(TranscriptOf(expected),
            "4 0000000000000077 first,second more\n4 0000000000000002 - last\n");
  // Both refusals wrote nothing: the source holds exactly the two accepted rewrites.
  EXPECT_EQ(idoc_test::Contents(source.get()), expected);
}

TEST(IDocRewrite, AStreamOpenForReadingOnlyFails) {
  win_test::ScratchDir dir;
  const std::string path = dir / "in.idoc";
  const std::string file = Lines({Control40(1), Data40(1, 1, "a")}, "\r\n");
  ASSERT_TRUE(win_test::WriteFile(path, file));
  IDoc idoc;
  // Open gives the model a stream it cannot write through. Both rewrites report a stream failure,
  // the data record can still be read between them, and the file keeps its bytes.
  ASSERT_EQ(idoc.Open(path.c_str()), kIDocDone);
  EXPECT_EQ(idoc.RewriteControlRecord(), kIDocStreamFailed);
  EXPECT_EQ(idoc.FirstDataRecord(), kIDocLastDataRecord) << "reading goes on";
  EXPECT_EQ(idoc.RewriteDataRecord(), kIDocStreamFailed);
  EXPECT_EQ(win_test::ReadFile(path), file);
}

TEST(IDocWrite, SetControlRecordTakesTheReleasesLengthUpToItsZero) {
  const std::string full = Control40(5) + "tail beyond the record";
  // SetControlRecord copies at most the release's record length: 524, 464 and 403 for indexes 3, 2
  // and 1, and nothing for index 0. It stops earlier at the source's terminating zero, as
  // "EDI_DC40 short" shows with 14. A bad index or a null record fails and leaves the control
  // record empty.
  const struct {
    int index;
    const char* record;
    std::int16_t result;
    std::size_t length;
  } kCases[] = {
      {3, full.c_str(), kIDocDone, 524},
      {2, full.c_str(), kIDocDone, 464},
      {1, full.c_str(), kIDocDone, 403},
      {0, full.c_str(), kIDocDone, 0},
      {3, "EDI_DC40 short", kIDocDone, 14},
      {4, full.c_str(), kIDocNotControlRecord, 0},
      {-1, full.c_str(), kIDocNotControlRecord, 0},
      {3, nullptr, kIDocMissingArgument, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    auto source = StreamOf(Lines({Control3(1)}, "\n"));
    IDoc idoc;
    ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
    ASSERT_EQ(idoc.BuildStatusRecord(1, "x"), kIDocDone);
    EXPECT_EQ(idoc.SetControlRecord(c.index, c.record), c.result);
    // The stream and the status record built above are dropped whether the call succeeds or fails.
    EXPECT_EQ(idoc.Stream(), nullptr) << "released either way";
    EXPECT_EQ(idoc.GetStatusField(46), std::nullopt);
    EXPECT_EQ(std::strlen(idoc.control), c.length);
    if (c.result == kIDocDone) {
      EXPECT_EQ(idoc.versionIndex, c.index);
    }
  }
  IDoc empty;
  // Under index 0 a field still exists, yet nothing can be read from the empty record or written
  // into it.
  ASSERT_EQ(empty.SetControlRecord(0, full.c_str()), kIDocDone);
  EXPECT_EQ(empty.HasField(2), 1);
  EXPECT_EQ(empty.GetControlField(2), "") << "every field lies at 0 with width 0";
  EXPECT_EQ(empty.SetControlField(2, "x"), kIDocDone);
  EXPECT_EQ(empty.control[0], '\0');
}

TEST(IDocWrite, TrailerIsSetReplacedAndClearedAndNeverReachesTheSource) {
  const std::string file = Lines({Control40(1)}, "\r\n");
  auto source = StreamOf(file);
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  std::int16_t result = 0;
  ASSERT_EQ(idoc.SetTrailer("first"), kIDocDone);
  // A second trailer replaces the first rather than adding to it.
  ASSERT_EQ(idoc.SetTrailer("second"), kIDocDone);
  EXPECT_EQ(Written([&](std::FILE* f) { return idoc.WriteTo(f); }, &result),
            Control40(1) + "second\r\n");
  // This copy keeps "second" after the original clears its own trailer.
  IDoc copy(idoc);
  ASSERT_EQ(idoc.SetTrailer(nullptr), kIDocDone);
  EXPECT_EQ(Written([&](std::FILE* f) { return idoc.WriteTo(f); }, &result), file);
  EXPECT_EQ(Written([&](std::FILE* f) { return copy.WriteTo(f); }, &result),
            Control40(1) + "second\r\n")
      << "the copy has its own trailer";
  // Rewriting in place writes the control record without the trailer, so the source keeps every
  // byte it had.
  EXPECT_EQ(idoc.RewriteControlRecord(), kIDocDone);
  EXPECT_EQ(idoc_test::Contents(source.get()), file);
}

TEST(IDocDump, PrintsTheReleasePositionsAndPresentFields) {
  auto source = StreamOf(Lines({Control40(1), Data40(1, 1, "a"), Control3(2)}, "\r\n"));
  IDoc idoc;
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  testing::internal::CaptureStdout();
  EXPECT_EQ(idoc.Dump(), kIDocDone);
  std::string out = testing::internal::GetCapturedStdout();
  // Fields are printed as "name = value" with their stored blanks. Control names are right-aligned
  // in eight columns, status names in nine.
  const std::string head =
      " IDoc Version  : 4\n doc start pos : 0\n doc end   pos : 1590\n\nEDI_DC Contents:\n"
      "\n  TABNAM = EDI_DC40  \n   MANDT = 100\n  DOCNUM = 0000000000000001\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.find(" DOCTYP ="), std::string::npos) << "release 4 has none";
  EXPECT_EQ(out.find("EDI_DS"), std::string::npos) << "no status record built";
  EXPECT_NE(out.find("\n  EXPRSS =  \n"), std::string::npos);
  // One '=' per printed field line, so 36 fields are present in this release-4 control record.
  EXPECT_EQ(std::count(out.begin(), out.end(), '='), 36);
  EXPECT_EQ(out.back(), '\n');

  // The second Load reads the release-3 IDoc, which starts at 1591, right after the first IDoc's
  // end position of 1590.
  ASSERT_EQ(idoc.Load(source.get()), kIDocDone);
  ASSERT_EQ(idoc.BuildStatusRecord(12, "Dispatch OK"), kIDocDone);
  testing::internal::CaptureStdout();
  idoc.Dump();
  out = testing::internal::GetCapturedStdout();
  const std::string head3 = " IDoc Version  : 3\n doc start pos : 1591\n doc end   pos : 2057\n";
  EXPECT_EQ(out.substr(0, head3.size()), head3);
  EXPECT_NE(out.find("\n  DOCTYP =         \n"), std::string::npos);
  EXPECT_NE(out.find("\nEDI_DS Contents:\n\n   TABNAM = EDI_DS    \n"), std::string::npos);
  EXPECT_NE(out.find("\n   STATUS = 12\n"), std::string::npos);
  // 37 control fields for release 3, plus 22 for the built status record.
  EXPECT_EQ(std::count(out.begin(), out.end(), '='), 37 + 22);

  IDoc empty;
  testing::internal::CaptureStdout();
  // An IDoc that was never loaded prints release 0, positions -1 and no fields.
  empty.Dump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " IDoc Version  : 0\n doc start pos : -1\n doc end   pos : -1\n\nEDI_DC Contents:\n\n");
}

}  // namespace
