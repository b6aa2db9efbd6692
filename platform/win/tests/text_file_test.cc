/*
 * Tests text-mode conversion both ways and appending to files. ToTextMode is checked against a
 * table, and the decoder against every split of one byte string into two chunks. AppendTextToFile
 * is checked for creating a file, keeping earlier content, a missing directory, and a write
 * refused partway.
 */
#include "platform/win/text_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win/tests/scratch.h"

namespace {

using win_test::ReadFile;

TEST(TextMode, WritesEveryLineFeedAsCrLf) {
  constexpr struct {
    const char* text;
    const char* bytes;
  } kCases[] = {
      {"", ""},
      {"a", "a"},
      {"a\n", "a\r\n"},
      {"line\r\n", "line\r\r\n"},  // report lines already end in CR LF
      {"\n\n", "\r\n\r\n"},
      {"\f\r\nx", "\f\r\r\nx"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(win::ToTextMode(c.text), c.bytes);
  }
}

TEST(TextMode, ReadsCrLfAsLineFeedWhereverTheChunksSplit) {
  // Each CR LF pair decodes to LF; in CR CR LF the first CR stays, and so do the lone CRs, the
  // last one included.
  const std::string bytes = "A'\r\nB'\r\r\nC\rD\r\n\r";
  const std::string want = "A'\nB'\r\nC\rD\n\r";
  // cut runs from 0 to the full size, so empty chunks and every place a CR meets its LF are tried,
  // including a CR that ends the first chunk.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    win::TextModeDecoder decoder;
    std::string out;
    decoder.Decode(std::string_view(bytes).substr(0, cut), &out);
    decoder.Decode(std::string_view(bytes).substr(cut), &out);
    decoder.Finish(&out);
    EXPECT_EQ(out, want);
  }
}

TEST(AppendFile, CreatesAppendsAndKeepsEarlierContent) {
  win_test::ScratchDir dir;
  const std::string path = dir / "report.txt";
  EXPECT_EQ(win::AppendTextToFile(path, "", true), 0);  // created, nothing written
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(win::AppendTextToFile(path, "one\r\n", false), 0);
  EXPECT_EQ(win::AppendTextToFile(path, "two\n", true), 0);
  // The first text, which already ends in CR LF, gains a CR; the second's line feed becomes CR LF.
  EXPECT_EQ(ReadFile(path), "one\r\r\ntwo\r\n");
  EXPECT_EQ(win::AppendTextToFile(dir / "missing/dir.txt", "x", false), ENOENT);
}

TEST(AppendFile, FailedWriteLeavesTheFileAsItWas) {
  win_test::ScratchDir dir;
  const std::string path = dir / "full.txt";
  ASSERT_EQ(win::AppendTextToFile(path, "0123456789", false), 0);
  // A file size limit makes the kernel take part of the write and refuse the rest, as a full
  // disk does.
  struct rlimit old {};
  // The limit is read so that it can be restored right after the call under test. SIGXFSZ is
  // ignored so that a write past the limit fails with EFBIG instead of ending the test.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 15 bytes: the 10 already written and 5 of the 20 appended fit, so the kernel takes part of the
  // write and refuses the rest.
  small.rlim_cur = 15;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int error = win::AppendTextToFile(path, "abcdefghijklmnopqrst", false);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(error, EFBIG);
  // The file is back at its first 10 bytes, so the part that was written has been cut back.
  EXPECT_EQ(ReadFile(path), "0123456789");
}

}  // namespace
