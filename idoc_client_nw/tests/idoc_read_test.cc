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

const char* const kLineEnds[] = {"\n", "\r\n"};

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
    std::string line = std::string(c.key) + std::string(c.length - std::strlen(c.key), 'x');
    for (const char* eol : {"\n", "\r\n", ""}) {
      SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.length) + " eol " +
                   std::to_string(std::strlen(eol)));
      auto f = StreamOf(line + eol);
      IDoc idoc;
      ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
      EXPECT_EQ(idoc.versionIndex + 1, c.release);
      EXPECT_EQ(std::strlen(idoc.control), c.length);
      EXPECT_EQ(idoc.idocStart, 0);
      EXPECT_EQ(idoc.firstDataPos, static_cast<std::int64_t>(line.size() + std::strlen(eol)));
      EXPECT_EQ(idoc.lastInFile, 1);
      EXPECT_EQ(idoc.FirstDataRecord(), kIDocNoDataRecords);
    }
  }
}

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
         return Lines({Control40(1, 2048), Data40(1, 1, "a")}, eol);
       },
       "load -7\n"},
      {"a data line too long for the record buffer",
       [](const std::string& eol) {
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
  std::string file = Control40(1) + eol;
  const std::size_t full = Data40(1, 1, "").size() + eol.size();
  int n = 0;
  while (next - file.size() >= full + 80 + eol.size()) {
    ++n;
    file += Data40(1, n, "f" + std::to_string(n)) + eol;
  }
  std::string tail = Data40(1, ++n, "tail");
  tail.resize(next - file.size() - eol.size(), 'x');
  file += tail + eol;
  *data_lines = n;
  return file + Lines({Control40(2), Data40(2, 1, "b1")}, eol);
}

TEST(IDocRead, FindsTheNextControlLineAroundTheEdgesOfTheReadWindow) {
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
        EXPECT_EQ(idoc.idocEnd, static_cast<std::int64_t>(next) - 1);
        EXPECT_EQ(idoc.lastInFile, 0);
        std::int16_t r = idoc.FirstDataRecord();
        int read = 1;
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
    ASSERT_EQ(idoc.GetDataFieldByName("SEGNUM"),
              std::string(6 - std::to_string(n).size(), '0') + std::to_string(n));
    if (r == kIDocLastDataRecord) break;
    r = idoc.NextDataRecord();
  }
  EXPECT_EQ(n, kLines);
  EXPECT_EQ(idoc.NextDataRecord(), kIDocNoDataRecord);
  EXPECT_EQ(idoc.GetDataFieldByName("SEGNUM")->back(), std::to_string(kLines).back())
      << "a refused read keeps the last record";
  // Reading the big IDoc's records again, after the window moved past them.
  EXPECT_EQ(idoc.FirstDataRecord(), kIDocDone);
  EXPECT_EQ(idoc.GetDataFieldByName("SEGNUM"), "000001");
  EXPECT_EQ(TranscriptOf(file).substr(TranscriptOf(file).find('\n') + 1),
            "4 0000000000000002 b1 last\n");
}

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
  EXPECT_EQ(idoc.FindNextControlRecord(), kIDocDone);
  ASSERT_EQ(idoc.LoadHeader(), kIDocDone);
  EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), "0000000000000002");
  EXPECT_EQ(idoc.FindNextControlRecord(), kIDocNoFurtherControl);
}

TEST(IDocRead, ReadControlRecordTakesTheLineWhereTheStreamStands) {
  auto f = StreamOf(Lines({Control3(1), Data3(1, 1, "a"), Control40(2)}, "\n"));
  IDoc idoc;
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocNoStream);
  ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
  ASSERT_EQ(std::fseek(f.get(), static_cast<long>(idoc.firstDataPos), SEEK_SET), 0);
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocNotControlRecord);
  EXPECT_EQ(idoc.versionIndex, 2) << "a refused line keeps the release";
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocDone);
  EXPECT_EQ(idoc.versionIndex, 3);
  EXPECT_EQ(idoc.ReadControlRecord(), kIDocStreamFailed) << "end of file";
}

TEST(IDocRead, PositionsAreSixtyFourBit) {
  win_test::ScratchDir dir;
  std::string path = dir / "sparse.dat";
  ASSERT_TRUE(win_test::WriteFile(path, ""));
  idoc_test::FilePtr f(std::fopen(path.c_str(), "r+"));
  ASSERT_NE(f, nullptr);
  const std::int64_t kStart = std::int64_t{5} << 30;  // 5 GiB: behind 32-bit offsets
  const std::string body = Lines({Control40(1), Data40(1, 1, "a1"), Control40(2)}, "\r\n");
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
  EXPECT_EQ(idoc.idocEnd, kStart + static_cast<std::int64_t>(body.size()));
}

int OpenDescriptors() {
  int n = 0;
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
  EXPECT_EQ(idoc.Open(nullptr), kIDocCannotOpen);
  EXPECT_EQ(idoc.Open((dir / "missing.dat").c_str()), kIDocCannotOpen);
  ASSERT_EQ(idoc.Open(path.c_str()), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  ASSERT_EQ(idoc.Load(idoc.Stream()), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_EQ(idoc.GetControlFieldByName("DOCNUM"), "0000000000000002");
  EXPECT_EQ(idoc.FirstDataRecord(), kIDocLastDataRecord);
  EXPECT_EQ(idoc.GetDataFieldByName("SDATA")->substr(0, 2), "b1");
  // Opening another file closes the first.
  ASSERT_EQ(idoc.Open(path.c_str()), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_EQ(idoc.Release(), kIDocDone);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(idoc.Stream(), nullptr);
  EXPECT_EQ(idoc.versionIndex, -1);
  EXPECT_EQ(idoc.idocStart, -1);
}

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
  auto f = StreamOf(Lines({Control40(11, 504), Data40(11, 1, "a1"), Data40(11, 2, "a2"),
                           Control3(12, 403), Data3(12, 1, "b1"), Control3(13)},
                          "\r\n"));
  IDoc idoc;
  std::string seen;
  for (int count = 1;; ++count) {
    ASSERT_EQ(idoc.Load(f.get()), kIDocDone);
    char running[17];
    std::snprintf(running, sizeof running, "%016d", count);
    ASSERT_EQ(idoc.SetControlField(IDoc::ControlFieldIndex("DOCNUM"), running), kIDocDone);
    std::int16_t serial_row = IDoc::ControlFieldIndex("SERIAL");
    std::optional<std::string> serial = idoc.GetControlField(serial_row);
    if (!serial || serial->empty()) {
      ASSERT_EQ(idoc.SetControlField(serial_row, running), kIDocDone);
    }
    char dump[540] = {};
    ASSERT_EQ(idoc.CopyControlRecord(dump), kIDocDone);
    const IDoc by_value(idoc);  // the rows are filled from a copy
    for (const IdocFieldDef* d = EdiDc40Fields; d->name[0] != '\0'; ++d) {
      ASSERT_TRUE(by_value.GetControlField(IDoc::ControlFieldIndex(d->name)).has_value())
          << d->name;
    }
    seen += "DC " + *by_value.GetControlField(2) + " [" + *by_value.GetControlField(serial_row) +
            "] " + std::to_string(std::strlen(dump)) + "\n";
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
      seen += "DD " + *row.GetDataFieldByName("DOCNUM") + " " +
              std::to_string(std::strlen(record)) + "\n";
      if (r == kIDocLastDataRecord) break;
    }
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
