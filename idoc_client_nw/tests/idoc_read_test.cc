/*
 * Tests how IDoc reads a file one IDoc at a time. Load takes a control line and scans forward
 * through a read window to the next one, setting idocStart, firstDataPos, idocEnd and lastInFile;
 * FirstDataRecord and NextDataRecord then step through the data lines in between. Most files are
 * built in memory and run with both LF and CR LF line ends. They are checked through TranscriptOf,
 * through Walk's DOCNUM:count strings, or field by field. Further tests cover window edges and
 * limits, pipes against seekable streams, 64-bit offsets, line numbers and faults, DOS end-of-file
 * marks, and ownership of the stream across Open, Release and copies.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "idoc_client_nw/idoc_file.h"
#include "idoc_client_nw/idoc_stream.h"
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

// Every transcript case runs once with each of these line ends.
const char* const kLineEnds[] = {"\n", "\r\n"};

// The release comes from the control line alone. EDI_DC40 means release 4 at any length; otherwise
// an EDI_DC line of exactly 403 characters is release 2 and any other length release 3. For
// example, EDI_DC4X is release 2 at 403 characters and release 3 at 524.
TEST(IDocRead, RecognizesTheReleaseByTheControlLine) {
  constexpr struct {
    const char* key;
    std::size_t length;
    int release;
  } kCases[] = {
      {"EDI_DC", 403, 2},    {"EDI_DC", 402, 3},   {"EDI_DC", 404, 3},   {"EDI_DC", 464, 3},
      {"EDI_DC", 6, 3},      {"EDI_DC40", 8, 4},   {"EDI_DC40", 403, 4}, {"EDI_DC40", 524, 4},
      {"EDI_DC40", 2047, 4}, {"EDI_DC4X", 403, 2}, {"EDI_DC4X", 524, 3},
  };
  for (const auto& c : kCases) {
    // The key padded with x to the case's length.
    std::string line = std::string(c.key) + std::string(c.length - std::strlen(c.key), 'x');
    // The empty line end covers a control line that ends the file.
    for (const char* eol : {"\n", "\r\n", ""}) {
      SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.length) + " eol " +
                   std::to_string(std::strlen(eol)));
      auto f = StreamOf(line + eol);
      IDoc idoc;
      ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
      EXPECT_EQ(idoc.versionIndex + 1, c.release);
      // The line end is not part of the control text, whichever form it takes.
      EXPECT_EQ(std::strlen(idoc.control), c.length);
      EXPECT_EQ(idoc.idocStart, 0);
      // Data records start right after the control line and its line end, or at the end of the
      // file when no line end follows.
      EXPECT_EQ(idoc.firstDataPos, static_cast<std::int64_t>(line.size() + std::strlen(eol)));
      EXPECT_EQ(idoc.lastInFile, 1);
      // A lone control line is an IDoc without data records, which gives kIDocNoDataRecords rather
      // than an error.
      EXPECT_EQ(idoc.FirstDataRecord(), kIDocNoDataRecords);
    }
  }
}

// Each expected transcript has one line per IDoc: release, DOCNUM, the data texts joined by commas
// (- for none) or data with the failure code, then more or last. A failed first load shows as load
// and its code. Blank lines, a byte order mark and a final mark with no data after it are skipped.
TEST(IDocRead, TranscriptsOfSmallFiles) {
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> file;
    const char* transcript;
  } kCases[] = {
      {"two IDocs after a leading blank line",
       [](const std::string& eol) {
         return eol + Lines({Control40(1), Data40(1, 1, "a1"), Data40(1, 2, "a2"), Control40(2),
                             Data40(2, 1, "b1")},
                            eol);
       },
       "4 0000000000000001 a1,a2 more\n4 0000000000000002 b1 last\n"},
      {"an IDoc without data records",
       [](const std::string& eol) {
         return Lines({Control40(1), Control40(2), Data40(2, 1, "b1")}, eol);
       },
       "4 0000000000000001 - more\n4 0000000000000002 b1 last\n"},
      {"release-2 control line with release-3 data, then release 3",
       [](const std::string& eol) {
         return Lines({Control3(7, 403), Data3(7, 1, "r2"), Control3(8), Data3(8, 1, "r3")}, eol);
       },
       "2 0000000000000007 r2 more\n3 0000000000000008 r3 last\n"},
      {"trailing blank lines",
       [](const std::string& eol) {
         return Lines({Control40(1), Data40(1, 1, "a1"), "", "   ", ""}, eol);
       },
       "4 0000000000000001 a1 last\n"},
      {"blank lines between records and IDocs",
       [](const std::string& eol) {
         return Lines({Control40(1), "", Data40(1, 1, "a1"), "", Data40(1, 2, "a2"), "", "",
                       Control40(2), "", ""},
                      eol);
       },
       "4 0000000000000001 a1,a2 more\n4 0000000000000002 - last\n"},
      {"a byte order mark before the first control line",
       [](const std::string& eol) {
         return "\xEF\xBB\xBF" + Lines({Control40(1), Data40(1, 1, "a1")}, eol);
       },
       "4 0000000000000001 a1 last\n"},
      {"a last line without its line end",
       [](const std::string& eol) {
         return Lines({Control40(1), Data40(1, 1, "a1")}, eol) + Control40(2);
       },
       "4 0000000000000001 a1 more\n4 0000000000000002 - last\n"},
      {"a DOS end-of-file mark behind the last line",
       [](const std::string& eol) {
         return Lines({Control40(1), Data40(1, 1, "a1")}, eol) + "\x1a";
       },
       "4 0000000000000001 a1 last\n"},
      {"a DOS end-of-file mark glued to the last line",
       [](const std::string& eol) {
         // The mark follows the data line directly and ends the file, so it is dropped and "a1"
         // stays whole.
         return Lines({Control40(1)}, eol) + Data40(1, 1, "a1").substr(0, 65) + "\x1a";
       },
       "4 0000000000000001 a1 last\n"},
      {"a DOS end-of-file mark before the last byte is data",
       [](const std::string& eol) {
         // A line end follows the marks here, so they are not the file's last byte and both stay
         // in the data.
         return Lines({Control40(1), Data40(1, 1, "a1").substr(0, 65) + "\x1a\x1a"}, eol);
       },
       "4 0000000000000001 a1\x1a\x1a last\n"},
      {"only the last of two marks is no data",
       [](const std::string& eol) {
         // Only the mark that is the file's last byte is dropped; the one before it is data.
         return Lines({Control40(1)}, eol) + Data40(1, 1, "a1").substr(0, 65) + "\x1a\x1a";
       },
       "4 0000000000000001 a1\x1a last\n"},
      {"a DOS end-of-file mark alone", [](const std::string&) { return std::string("\x1a"); },
       "load -2\n"},
      {"an empty file", [](const std::string&) { return std::string(); }, "load -2\n"},
      {"nothing but blank lines",
       [](const std::string& eol) {
         return Lines({"", "  "}, eol);
       },
       "load -2\n"},
      {"a data line that holds the control key",
       [](const std::string& eol) {
         return Lines({Control40(1), Data40(1, 1, "EDI_DC40 in the data"), Data40(1, 2, "x EDI_DC"),
                       Control40(2)},
                      eol);
       },
       "4 0000000000000001 EDI_DC40 in the data,x EDI_DC more\n4 0000000000000002 - last\n"},
      {"data lines before the first control line",
       [](const std::string& eol) {
         // Anything but blank lines before the first control line fails the load with -4, as a
         // data line or a control line with a leading blank shows.
         return Lines({Data40(1, 1, "a1"), Control40(1)}, eol);
       },
       "load -4\n"},
      {"a damaged first control line",
       [](const std::string& eol) {
         return Lines({" " + Control40(1), Data40(1, 1, "a1"), Control40(2)}, eol);
       },
       "load -4\n"},
      {"a control line too long for the record buffer",
       [](const std::string& eol) {
         // 2047 characters still load as a control line; 2048 do not fit, and the load fails with
         // -7.
         return Lines({Control40(1, 2048), Data40(1, 1, "a")}, eol);
       },
       "load -7\n"},
      {"a data line too long for the record buffer",
       [](const std::string& eol) {
         // A release-4 data line is 1063 characters, so 985 more make 2048, one too many. The
         // failure then stands in the transcript in place of the records.
         return Lines({Control40(1), Data40(1, 1, "a") + std::string(985, 'x')}, eol);
       },
       "4 0000000000000001 data -7 last\n"},
      {"a data line of exactly the record buffer's text length",
       [](const std::string& eol) {
         return Lines({Control40(1), Data40(1, 1, "a") + std::string(984, 'x')}, eol);
       },
       "4 0000000000000001 a last\n"},
      {"a zero byte in a control line",
       [](const std::string& eol) {
         // A zero byte inside a line is refused with the same -7 as an overlong line.
         return Lines({Control40(1).replace(300, 1, 1, '\0'), Data40(1, 1, "a")}, eol);
       },
       "load -7\n"},
      {"a zero byte in a data line",
       [](const std::string& eol) {
         return Lines({Control40(1), Data40(1, 1, "a"), Data40(1, 2, "b").replace(700, 1, 1, '\0')},
                      eol);
       },
       "4 0000000000000001 a,data -7 last\n"},
  };
  for (const auto& c : kCases) {
    for (const char* eol : kLineEnds) {
      SCOPED_TRACE(std::string(c.name) + (std::strlen(eol) == 1 ? " (LF)" : " (CR LF)"));
      EXPECT_EQ(TranscriptOf(c.file(eol)), c.transcript);
    }
  }
}

// IDoc 1 (control line, data lines) fills the file up to `next`, where IDoc 2 begins.
std::string FileWithSecondIDocAt(std::size_t next, const std::string& eol, int* data_lines) {
  // File layout, for example: a control line, full data lines, then a last data line padded to end
  // exactly at next, where IDoc 2 begins.
  std::string file = Control40(1) + eol;
  const std::size_t full = Data40(1, 1, "").size() + eol.size();
  int n = 0;
  // Full lines are added while one more full line, plus a last line of at least 80 characters and
  // its line end, still fits before next. The last line therefore always has room for its
  // 63-character head and "tail".
  while (next - file.size() >= full + 80 + eol.size()) {
    ++n;
    file += Data40(1, n, "f" + std::to_string(n)) + eol;
  }
  std::string tail = Data40(1, ++n, "tail");
  // The last line is cut or padded with x so that it and its line end stop exactly at next; for
  // example, with 1000 bytes left and CR LF it becomes 998 characters.
  tail.resize(next - file.size() - eol.size(), 'x');
  file += tail + eol;
  *data_lines = n;
  return file + Lines({Control40(2), Data40(2, 1, "b1")}, eol);
}

TEST(IDocRead, FindsTheNextControlLineAroundTheEdgesOfTheReadWindow) {
  // The second control line starts from 7 bytes before to 6 bytes after 64 KiB and the window
  // size, so its key and the line end before it fall on each side of those edges.
  for (std::size_t edge : {std::size_t{65536}, kIDocWindowBytes}) {
    for (int delta : {-7, -6, -5, -3, -1, 0, 1, 6}) {
      for (const char* eol : kLineEnds) {
        const std::size_t next = edge + delta;
        SCOPED_TRACE("next control line at " + std::to_string(next) + " eol " +
                     std::to_string(std::strlen(eol)));
        int lines = 0;
        auto f = StreamOf(FileWithSecondIDocAt(next, eol, &lines));
        IDoc idoc;
        ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
        // idocEnd is the last byte before the next control line, the line end included.
        EXPECT_EQ(idoc.idocEnd, static_cast<std::int64_t>(next) - 1);
        EXPECT_EQ(idoc.lastInFile, 0);
        std::int16_t r = idoc.FirstDataRecord();
        int read = 1;
        // read counts every record up to the one that gives kIDocLastDataRecord, so it must equal
        // the number of data lines, and the last record read is the padded tail line.
        for (; r == kIDocDone; ++read) r = idoc.NextDataRecord();
        EXPECT_EQ(r, kIDocLastDataRecord);
        EXPECT_EQ(read, lines);
        EXPECT_EQ(idoc.GetDataFieldByName("SDATA")->substr(0, 4), "tail");
        ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
        EXPECT_EQ(idoc.idocStart, static_cast<std::int64_t>(next));
        EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), "0000000000000002");
        EXPECT_EQ(idoc.FirstDataRecord(), kIDocLastDataRecord);
        EXPECT_EQ(idoc.lastInFile, 1);
      }
    }
  }
}

TEST(IDocRead, ReadsAnIDocLargerThanTheWindowInOrder) {
  std::string file = Control40(1) + "\r\n";
  // Roughly three windows' worth of 1065-byte lines (1063 characters plus CR LF), so the window
  // has to move while the records are served.
  const int kLines = static_cast<int>(3 * kIDocWindowBytes / 1065);
  for (int n = 1; n <= kLines; ++n) file += Data40(1, n, "d" + std::to_string(n)) + "\r\n";
  file += Lines({Control40(2), Data40(2, 1, "b1")}, "\r\n");
  auto f = StreamOf(file);
  IDoc idoc;
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  std::int16_t r = idoc.FirstDataRecord();
  int n = 1;
  for (;; ++n) {
    ASSERT_GE(r, 0);
    // SEGNUM is the record's number zero-padded to 6 digits, for example 000042 for record 42.
    ASSERT_EQ(idoc.GetDataFieldByName("SEGNUM"),
              std::string(6 - std::to_string(n).size(), '0') + std::to_string(n));
    if (r == kIDocLastDataRecord) break;
    r = idoc.NextDataRecord();
  }
  EXPECT_EQ(n, kLines);
  // Past the last record, NextDataRecord refuses with kIDocNoDataRecord and leaves the last record
  // in the buffer.
  EXPECT_EQ(idoc.NextDataRecord(), kIDocNoDataRecord);
  EXPECT_EQ(idoc.GetDataFieldByName("SEGNUM")->back(), std::to_string(kLines).back())
      << "a refused read keeps the last record";
  // Reading the big IDoc's records again, after the window moved past them.
  EXPECT_EQ(idoc.FirstDataRecord(), kIDocDone);
  EXPECT_EQ(idoc.GetDataFieldByName("SEGNUM"), "000001");
  // Only the lines after the transcript's first line are compared: IDoc 2 must still load behind
  // the large IDoc.
  EXPECT_EQ(TranscriptOf(file).substr(TranscriptOf(file).find('\n') + 1),
            "4 0000000000000002 b1 last\n");
}

// Load moves on to the next control line whether or not the data records were read. At the end of
// the file it gives kIDocStreamFailed and sets versionIndex to -1.
TEST(IDocRead, NextLoadSkipsTheDataRecordsTheCallerDidNotRead) {
  auto f = StreamOf(Lines({Control40(1), Data40(1, 1, "a1"), Data40(1, 2, "a2"), Data40(1, 3, "a3"),
                           Control40(2), Data40(2, 1, "b1")},
                          "\r\n"));
  IDoc idoc;
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  ASSERT_EQ(idoc.FirstDataRecord(), kIDocDone);
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), "0000000000000002");
  EXPECT_EQ(idoc.Load(f.get()), kIDocStreamFailed) << "no control line is left";
  EXPECT_EQ(idoc.versionIndex, -1);

  // A place the caller chooses is taken as it is: the start of the file again.
  ASSERT_EQ(std::fseek(f.get(), 0, SEEK_SET), 0);
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), "0000000000000001");
  // ...and so is a place inside an IDoc: no control line stands there.
  ASSERT_EQ(std::fseek(f.get(), static_cast<long>(idoc.firstDataPos), SEEK_SET), 0);
  EXPECT_EQ(idoc.Load(f.get()), kIDocNotAtControlLine);
  // FindNextControlRecord moves on to the next control line and LoadHeader loads it; after the
  // last IDoc it answers kIDocNoFurtherControl.
  EXPECT_EQ(idoc.FindNextControlRecord(), kIDocDone);
  ASSERT_EQ(idoc.LoadHeader(), kIDocDone);
  EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), "0000000000000002");
  EXPECT_EQ(idoc.FindNextControlRecord(), kIDocNoFurtherControl);
}

// ReadControlRecord reads one line where the stream stands: without a stream it gives
// kIDocNoStream, and a data line is refused.
TEST(IDocRead, ReadControlRecordTakesTheLineWhereTheStreamStands) {
  auto f = StreamOf(Lines({Control3(1), Data3(1, 1, "a"), Control40(2)}, "\n"));
  IDoc idoc;
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocNoStream);
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  ASSERT_EQ(std::fseek(f.get(), static_cast<long>(idoc.firstDataPos), SEEK_SET), 0);
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocNotControlRecord);
  // Control3(1) has the default length, so it is release 3, versionIndex 2.
  EXPECT_EQ(idoc.versionIndex, 2) << "a refused line keeps the release";
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocDone);
  // The next line is Control40(2), release 4, versionIndex 3.
  EXPECT_EQ(idoc.versionIndex, 3);
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocStreamFailed) << "end of file";
}

TEST(IDocRead, PositionsAreSixtyFourBit) {
  win_test::ScratchDir dir;
  std::string path = dir / "sparse.dat";
  ASSERT_TRUE(win_test::WriteFile(path, ""));
  idoc_test::FilePtr f(std::fopen(path.c_str(), "r+"));
  ASSERT_NE(f, nullptr);
  // 526 below is a release-4 control line of 524 characters plus CR LF, and 1065 is a data line of
  // 1063 plus CR LF.
  const std::int64_t kStart = std::int64_t{5} << 30;  // 5 GiB: behind 32-bit offsets
  const std::string body = Lines({Control40(1), Data40(1, 1, "a1"), Control40(2)}, "\r\n");
  // When the file system cannot hold the sparse file, the test is skipped rather than failed.
  if (::fseeko(f.get(), kStart, SEEK_SET) != 0 ||
      std::fwrite(body.data(), 1, body.size(), f.get()) != body.size() ||
      std::fflush(f.get()) != 0) {
    GTEST_SKIP() << "the temporary file system holds no sparse 5 GiB file";
  }
  ASSERT_EQ(::fseeko(f.get(), kStart, SEEK_SET), 0);
  IDoc idoc;
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  EXPECT_EQ(idoc.idocStart, kStart);
  EXPECT_EQ(idoc.firstDataPos, kStart + 526);
  EXPECT_EQ(idoc.idocEnd, kStart + 526 + 1065 - 1);
  EXPECT_EQ(idoc.FirstDataRecord(), kIDocLastDataRecord);
  EXPECT_EQ(idoc.curDataPos, kStart + 526);
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  EXPECT_EQ(idoc.idocStart, kStart + 526 + 1065);
  // The last IDoc's idocEnd is kStart plus the size of the whole body.
  EXPECT_EQ(idoc.idocEnd, kStart + static_cast<std::int64_t>(body.size()));
}

// Walks a file as the sending client does, reading every data record. The IDocs' DOCNUMs and
// their data record counts, or the first failure.
std::string Walk(std::FILE* stream) {
  std::string out;
  IDoc idoc;
  for (;;) {
    const std::int16_t loaded = idoc.Load(stream);
    if (loaded != kIDocDone) return out + "load " + std::to_string(loaded);
    int records = 0;
    std::int16_t r = idoc.FirstDataRecord();
    // Each record that gives kIDocDone or kIDocLastDataRecord is counted, and the walk stops after
    // the last one.
    for (; r == kIDocDone || r == kIDocLastDataRecord; r = idoc.NextDataRecord()) {
      ++records;
      if (r == kIDocLastDataRecord) break;
    }
    // Any other negative code, except the no-data kIDocNoDataRecords, ends the walk with data and
    // the code.
    if (r < 0 && r != kIDocNoDataRecords) return out + "data " + std::to_string(r);
    // Offset 13 of the 16-digit DOCNUM keeps its last three digits, so IDoc 1 with 1000 records
    // prints 001:1000.
    out += idoc.GetControlFieldByName("DOCNUM").value_or("?").substr(13) + ":" +
           std::to_string(records) + " ";
    // The walk stops at the IDoc marked last in the file, so a final bare control line still
    // counts, as 003:0.
    if (idoc.lastInFile) return out;
  }
}

// A file whose first IDoc holds about 1 MB: four times the window the model starts with.
std::string FileWithLargeFirstIDoc() {
  std::string file = Control40(1) + "\r\n";
  // 1000 lines of 1065 bytes make the first IDoc about 1 MB.
  for (int n = 1; n <= 1000; ++n) file += Data40(1, n, "big " + std::to_string(n)) + "\r\n";
  return file + Lines({Control40(2), Data40(2, 1, "b1"), Control40(3)}, "\r\n");
}

TEST(IDocRead, ReadsEveryByteOnceAlsoFromAPipe) {
  const std::string file = FileWithLargeFirstIDoc();
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "file" : "pipe");
    std::size_t served = 0;
    // served adds up the bytes the stream hands out. Equal to the file size, it shows that no byte
    // is read twice, whether or not the stream can seek.
    auto f = idoc_test::CountingStreamOf(file, seekable, &served);
    EXPECT_EQ(Walk(f.get()), "001:1000 002:1 003:0 ");
    EXPECT_EQ(served, file.size());
  }
}

TEST(IDocRead, AnIDocLargerThanTheWindowLimitIsRefused) {
  const ScopedIDocWindowLimit limit(512 * 1024);
  std::string file = Lines({Control40(1), Data40(1, 1, "a")}, "\r\n");
  std::string big = Control40(2) + "\r\n";
  for (int n = 1; n <= 400; ++n) big += Data40(2, n, "mid") + "\r\n";  // about 420 KiB
  const std::string large = FileWithLargeFirstIDoc();
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "file" : "pipe");
    std::size_t served = 0;
    auto f =
        idoc_test::CountingStreamOf(file + big + Lines({Control40(3)}, "\r\n"), seekable, &served);
    EXPECT_EQ(Walk(f.get()), "001:1 002:400 003:0 ") << "within the limit, the window grows";

    auto g = idoc_test::CountingStreamOf(file + large, seekable, &served);
    IDoc idoc;
    ASSERT_EQ(idoc.Load(g.get()), kIDocDone);
    EXPECT_EQ(idoc.Load(g.get()), kIDocNoMemory);
    EXPECT_EQ(idoc.LineFault(), IDocLineFault::kTooLarge);
    EXPECT_EQ(idoc.LineNumber(), 3) << "the control line of the IDoc that does not fit";
    EXPECT_EQ(idoc.versionIndex, -1);
    // The bound allows the small first IDoc, the limit and one 64 KiB read more.
    EXPECT_LE(served, file.size() + 512 * 1024 + 65536) << "reading stops at the limit";
  }
}

TEST(IDocRead, LineNumbersNameTheLineOfEachReadAndRefusal) {
  // Line 1 is blank behind a byte order mark; the large IDoc takes lines 2-1002, IDoc 2 lines
  // 1003-1004; then a blank line 1005, IDoc 3 at 1006, IDoc 4 at 1009, IDoc 5 at 1012.
  std::string file = "\xEF\xBB\xBF\r\n" + FileWithLargeFirstIDoc();
  // The file is cut at IDoc 3's control line so that the IDocs below can be appended from there.
  file.resize(file.rfind(Control40(3)));
  // IDoc 3's second data line is one character too long, IDoc 4's data line holds a zero byte, and
  // IDoc 5's control line is 524 plus 1600 characters, past the 2047 allowed.
  file += Lines({"", Control40(3), Data40(3, 1, "c1"), Data40(3, 2, "c2") + std::string(985, 'x'),
                 Control40(4), Data40(4, 1, "d1").replace(70, 1, 1, '\0'), "text",
                 Control40(5) + std::string(1600, 'x')},
                "\r\n");
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "file" : "pipe");
    std::size_t served = 0;
    auto f = idoc_test::CountingStreamOf(file, seekable, &served);
    IDoc idoc;
    EXPECT_EQ(idoc.LineNumber(), 0) << "nothing read yet";
    ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
    EXPECT_EQ(idoc.LineNumber(), 2);
    ASSERT_EQ(idoc.FirstDataRecord(), kIDocDone);
    EXPECT_EQ(idoc.LineNumber(), 3);
    for (int n = 2; n < 1000; ++n) ASSERT_EQ(idoc.NextDataRecord(), kIDocDone);
    ASSERT_EQ(idoc.NextDataRecord(), kIDocLastDataRecord);
    EXPECT_EQ(idoc.LineNumber(), 1002);
    ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
    EXPECT_EQ(idoc.LineNumber(), 1003);
    ASSERT_EQ(idoc.Load(f.get()), kIDocDone) << "IDoc 2's data record left unread";
    EXPECT_EQ(idoc.LineNumber(), 1006);
    ASSERT_EQ(idoc.FirstDataRecord(), kIDocDone);
    EXPECT_EQ(idoc.LineNumber(), 1007);
    EXPECT_EQ(idoc.LineFault(), IDocLineFault::kNone);
    EXPECT_EQ(idoc.NextDataRecord(), kIDocBadLine);
    EXPECT_EQ(idoc.LineNumber(), 1008);
    EXPECT_EQ(idoc.LineFault(), IDocLineFault::kTooLong);
    ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
    EXPECT_EQ(idoc.LineNumber(), 1009);
    EXPECT_EQ(idoc.FirstDataRecord(), kIDocBadLine);
    EXPECT_EQ(idoc.LineNumber(), 1010);
    EXPECT_EQ(idoc.LineFault(), IDocLineFault::kZeroByte);
    EXPECT_EQ(idoc.Load(f.get()), kIDocBadLine);
    EXPECT_EQ(idoc.LineNumber(), 1012);
    EXPECT_EQ(idoc.LineFault(), IDocLineFault::kTooLong);
  }
  auto f = StreamOf("\r\n \r\ntext\r\n" + Control40(1));
  IDoc idoc;
  EXPECT_EQ(idoc.Load(f.get()), kIDocNotAtControlLine);
  EXPECT_EQ(idoc.LineNumber(), 3);
  EXPECT_EQ(idoc.LineFault(), IDocLineFault::kNotControlRecord);
}

// The window takes its first 256 KiB in one read: a DOS end-of-file mark that ends that read is
// held back until the next read tells whether the file goes on.
TEST(IDocRead, DosEndOfFileMarkAtTheEndOfARead) {
  int lines = 0;
  std::string file = FileWithSecondIDocAt(2 * kIDocWindowBytes, "\r\n", &lines);
  // The mark falls on the last byte of the first read.
  const std::size_t mark = kIDocWindowBytes - 1;
  const std::size_t line_start = file.rfind("\r\n", mark) + 2;
  ASSERT_GE(mark - line_start, 63u) << "the mark must fall into SDATA";
  file[mark] = '\x1a';
  for (bool ends_there : {false, true}) {
    SCOPED_TRACE(ends_there ? "the file ends with the mark" : "more follows the mark");
    // Cut right after the mark, the file ends with it: the mark is dropped and IDoc 1 ends there.
    // Otherwise the mark is data and IDoc 1 runs on to the second control line.
    const std::string bytes = ends_there ? file.substr(0, mark + 1) : file;
    auto f = StreamOf(bytes);
    IDoc idoc;
    ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
    EXPECT_EQ(idoc.lastInFile, ends_there ? 1 : 0);
    EXPECT_EQ(idoc.idocEnd, ends_there ? static_cast<std::int64_t>(mark)
                                       : static_cast<std::int64_t>(2 * kIDocWindowBytes - 1));
    std::int16_t r = idoc.FirstDataRecord();
    // Steps to the data record whose line holds the mark.
    while (r == kIDocDone && idoc.curDataPos != static_cast<std::int64_t>(line_start)) {
      r = idoc.NextDataRecord();
    }
    ASSERT_GE(r, 0);
    // These are the three characters that end at the mark's offset. When more follows, the mark is
    // the third of them; when the file ends at the mark, only the two before it remain.
    EXPECT_EQ(std::string(idoc.data).substr(mark - line_start - 2, 3),
              ends_there ? file.substr(mark - 2, 2) : file.substr(mark - 2, 3));
  }
}

// At the window's limit a held-back mark still needs a byte of room behind it to tell whether
// more follows: an IDoc that runs through it there is too large, never taken to end at it.
TEST(IDocRead, DosEndOfFileMarkHeldBackAtTheWindowLimit) {
  constexpr std::size_t kLimit = 8192;
  const ScopedIDocWindowLimit limit(kLimit);
  std::string file = Control40(1) + "\r\n";
  // Full data lines are added while a longest possible line would still fit below the limit.
  for (int n = 1; file.size() + kIDocMaxLineBytes < kLimit; ++n) {
    file += Data40(1, n, "a") + "\r\n";
  }
  // The window's first read ends with the mark, inside the last data line of IDoc 1.
  file += std::string(kLimit - 1 - file.size(), 'x') + "\x1a" + "tail\r\n";
  file += Lines({Control40(2)}, "\r\n");
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "file" : "pipe");
    std::size_t served = 0;
    auto f = idoc_test::CountingStreamOf(file, seekable, &served);
    IDoc idoc;
    // The mark sits at the limit's last byte with no room behind it to see whether the file goes
    // on, so the load fails as too large.
    EXPECT_EQ(idoc.Load(f.get()), kIDocNoMemory) << "last in file: " << idoc.lastInFile;
    EXPECT_EQ(idoc.LineFault(), IDocLineFault::kTooLarge);
  }
}

int OpenDescriptors() {
  int n = 0;
  // The count includes . and .. and the directory's own descriptor, but only differences between
  // counts are compared.
  DIR* d = ::opendir("/proc/self/fd");
  while (d != nullptr && ::readdir(d) != nullptr) ++n;
  if (d != nullptr) ::closedir(d);
  return n;
}

TEST(IDocRead, OpenOwnsTheStreamAndLoadOnItKeepsItOpen) {
  win_test::ScratchDir dir;
  std::string path = dir / "two.dat";
  ASSERT_TRUE(
      win_test::WriteFile(path, Lines({Control40(1), Control40(2), Data40(2, 1, "b1")}, "\r\n")));
  const int before = OpenDescriptors();
  IDoc idoc;
  // A null path or a missing file gives kIDocCannotOpen and leaves no descriptor open.
  EXPECT_EQ(idoc.Open(nullptr), kIDocCannotOpen);
  EXPECT_EQ(idoc.Open((dir / "missing.dat").c_str()), kIDocCannotOpen);
  ASSERT_EQ(idoc.Open(path.c_str()), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // Open has already loaded IDoc 1, so this Load on the stream that Open holds reaches IDoc 2.
  ASSERT_EQ(idoc.Load(idoc.Stream()), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), "0000000000000002");
  EXPECT_EQ(idoc.FirstDataRecord(), kIDocLastDataRecord);
  EXPECT_EQ(idoc.GetDataFieldByName("SDATA")->substr(0, 2), "b1");
  // Opening another file closes the first.
  ASSERT_EQ(idoc.Open(path.c_str()), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // Release closes the stream and sets versionIndex and idocStart back to -1.
  EXPECT_EQ(idoc.Release(), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(idoc.Stream(), nullptr);
  EXPECT_EQ(idoc.versionIndex, -1);
  EXPECT_EQ(idoc.idocStart, -1);
}

// Copies, whether constructed or assigned, share the owner's stream but never close it. After the
// owner's Release they report no stream and give kIDocNoStream, yet keep the records already
// loaded.
TEST(IDocRead, CopiesShareTheStreamButNeverOwnIt) {
  win_test::ScratchDir dir;
  std::string path = dir / "one.dat";
  ASSERT_TRUE(win_test::WriteFile(path, Lines({Control40(1), Data40(1, 1, "a1")}, "\n")));
  IDoc owner;
  ASSERT_EQ(owner.Open(path.c_str()), kIDocDone);
  {
    IDoc copy(owner);
    EXPECT_EQ(copy.Stream(), owner.Stream());
    EXPECT_EQ(copy.idocEnd, owner.idocEnd);
    EXPECT_EQ(copy.FirstDataRecord(), kIDocLastDataRecord);
  }
  EXPECT_EQ(owner.FirstDataRecord(), kIDocLastDataRecord) << "the copy closed nothing";
  IDoc assigned;
  assigned = owner;
  IDoc copy(owner);
  owner.Release();
  // The stream is gone with its owner; the copies keep their records and read no stream.
  EXPECT_EQ(copy.Stream(), nullptr);
  EXPECT_EQ(copy.FirstDataRecord(), kIDocNoStream);
  EXPECT_EQ(assigned.NextDataRecord(), kIDocNoStream);
  EXPECT_EQ(copy.GetControlFieldByName("DOCNUM"), "0000000000000001");
  EXPECT_EQ(copy.Load(nullptr), kIDocNoStream);
}

// The stream constructor loads the first IDoc; when that fails, versionIndex stays -1 and both
// record calls give kIDocNoDataRecord.
TEST(IDocRead, ConstructorLoadsTheFirstIDocAndDropsAFailure) {
  auto good = StreamOf(Lines({Control3(4)}, "\n"));
  IDoc loaded(good.get());
  EXPECT_EQ(loaded.versionIndex, 2);
  auto bad = StreamOf("no control line\n");
  IDoc failed(bad.get());
  EXPECT_EQ(failed.versionIndex, -1);
  EXPECT_EQ(failed.FirstDataRecord(), kIDocNoDataRecord);
  EXPECT_EQ(failed.NextDataRecord(), kIDocNoDataRecord);
}

// The sending client's use of the model, step by step, on IDocs of every release.
TEST(IDocRead, SupportsTheSendingClientsWalkOverAFile) {
  // Releases 4, 2 and 3 in a row. At 504 characters the release-4 line stops just where SERIAL
  // begins, the release-2 line ends at 403 before SERIAL, and the release-3 line holds SERIAL as
  // blanks.
  auto f = StreamOf(Lines({Control40(11, 504), Data40(11, 1, "a1"), Data40(11, 2, "a2"),
                           Control3(12, 403), Data3(12, 1, "b1"), Control3(13)},
                          "\r\n"));
  IDoc idoc;
  std::string seen;
  for (int count = 1;; ++count) {
    ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
    char running[17];
    // The running count zero-padded to 16 digits, for example 0000000000000001, is written over
    // DOCNUM.
    std::snprintf(running, sizeof running, "%016d", count);
    ASSERT_EQ(idoc.SetControlField(IDoc::ControlFieldIndex("DOCNUM"), running), kIDocDone);
    std::int16_t serial_row = IDoc::ControlFieldIndex("SERIAL");
    std::optional<std::string> serial = idoc.GetControlField(serial_row);
    // SERIAL is only filled when it reads as missing or empty, so the blank release-3 SERIAL stays
    // blank.
    if (!serial || serial->empty()) {
      ASSERT_EQ(idoc.SetControlField(serial_row, running), kIDocDone);
    }
    char dump[540] = {};
    ASSERT_EQ(idoc.CopyControlRecord(dump), kIDocDone);
    const IDoc by_value(idoc);  // the rows are filled from a copy
    // Every release-4 control name must find a row that reads in the copy, whatever release was
    // loaded.
    for (const IdocFieldDef* d = EdiDc40Fields; d->name[0] != '\0'; ++d) {
      ASSERT_TRUE(by_value.GetControlField(IDoc::ControlFieldIndex(d->name)).has_value())
          << d->name;
    }
    // strlen of the dump is the control text's length: 524 for the 504-character line once SERIAL
    // is set, and still 403 for release 2, where SERIAL lies behind the end.
    seen += "DC " + *by_value.GetControlField(2) + " [" + *by_value.GetControlField(serial_row) +
            "] " + std::to_string(std::strlen(dump)) + "\n";
    // The loop ends on kIDocNoDataRecords for an IDoc without data, or on the break after the last
    // record.
    for (std::int16_t r = idoc.FirstDataRecord(); r != kIDocNoDataRecords;
         r = idoc.NextDataRecord()) {
      ASSERT_GE(r, 0);
      ASSERT_EQ(idoc.SetDataField(IDoc::DataFieldIndex("DOCNUM"), running), kIDocDone);
      char record[1100] = {};
      ASSERT_EQ(idoc.CopyDataRecord(record), kIDocDone);
      const IDoc row(idoc);
      for (const IdocFieldDef* d = EdiDd40Fields; d->name[0] != '\0'; ++d) {
        ASSERT_TRUE(row.GetDataField(IDoc::DataFieldIndex(d->name)).has_value()) << d->name;
      }
      // The data copies are 1063 characters long in release 4 and 1055 for the release-2 IDoc's
      // release-3 data lines.
      seen += "DD " + *row.GetDataFieldByName("DOCNUM") + " " +
              std::to_string(std::strlen(record)) + "\n";
      if (r == kIDocLastDataRecord) break;
    }
    // Stops after the IDoc marked last in the file, here IDoc 3 without data records.
    if (idoc.lastInFile) break;
  }
  EXPECT_EQ(seen,
            "DC 0000000000000001 [0000000000000001    ] 524\n"
            "DD 0000000000000001 1063\n"
            "DD 0000000000000001 1063\n"
            "DC 0000000000000002 [0000000000000002    ] 403\n"
            "DD 0000000000000002 1055\n"
            "DC 0000000000000003 [                    ] 464\n");
}

}  // namespace
