/*
 * Tests three steps over segment files: splitting input into one segment per line, finding the
 * next interchange start, and reading lines back. SegmentCopier is fed chunks through Add and
 * flushed by Finish, so its output must not depend on where the input is cut. SplitSegmentsToLines
 * runs it over a whole input file into an open descriptor. FindNextInterchange reports a syntax
 * letter, the start offset and the end of the seven-character piece that named it.
 * SegmentLineReader then walks whole lines from an offset, reporting each end position.
 */
#include "vat_report/segment_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/win/tests/scratch.h"
#include "vat_report/segment_line_reader.h"

namespace taxtally {

namespace {

// Each test gets a fresh scratch directory. Write stores bytes under a name there and returns the
// full path; a failed write marks the test failed without stopping it.
class SegmentFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(win_test::WriteFile(dir_ / name, bytes));
    return dir_ / name;
  }
  win_test::ScratchDir dir_;
};

// One Add, then Finish, which appends the final line feed even after empty input: "" gives "\n".
std::string Copy(const std::string& input, bool drop_terminator) {
  SegmentCopier copier(drop_terminator);
  std::string out;
  copier.Add(input, &out);
  copier.Finish(&out);
  return out;
}

TEST(SegmentCopier, PutsEverySegmentOnALineOfItsOwn) {
  // Each row is an input, whether to drop the unreleased apostrophe that ends a segment, and the
  // expected lines. With drop set, "A'B'" gives "A\nB\n" plus Finish's line feed, while a released
  // "?'" is kept.
  constexpr struct {
    const char* input;
    bool drop;
    const char* lines;
  } kCases[] = {
      {"A'\nB'\n", false, "A'\n\nB'\n\n\n"},  // A', an empty line, B' and two empty lines
      {"UNB+X'UNH+1'UNZ+1'", false, "UNB+X'\nUNH+1'\nUNZ+1'\n\n"},
      {"A?'B'C", false, "A?'B'\nC\n"},  // a released apostrophe stays in its segment
      {"A?\?'B", false, "A?\?'\nB\n"},  // "??" is a literal "?": the apostrophe ends
      {"A??\?'B'", false, "A??\?'B'\n\n"},
      {"'X", false, "'\nX\n"},
      {"", false, "\n"},
      {"A'B'", true, "A\nB\n\n"},
      {"A?'B'", true, "A?'B\n\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Copy(c.input, c.drop), c.lines);
  }
}

// Every cut from 0 to the full size, both empty halves included, must match a single Add. The
// input holds "?\?'" and ends in a lone "?", so some cuts fall between a release character and
// what it releases.
TEST(SegmentCopier, GivesTheSameLinesWhereverTheInputIsCut) {
  const std::string input = "STX=ANA:1+A?'B'MHD+1?\?'X?";
  const std::string want = Copy(input, false);
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    SCOPED_TRACE(cut);
    SegmentCopier copier(false);
    std::string out;
    copier.Add(input.substr(0, cut), &out);
    copier.Add(input.substr(cut), &out);
    copier.Finish(&out);
    EXPECT_EQ(out, want);
  }
}

TEST_F(SegmentFileTest, SplitSegmentsToLinesReadsTheInputAsText) {
  const std::string segments = Write("segments", "old content that must go");
  const int fd = ::open(segments.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The input is read as text: each CR LF reaches the copier as LF, while the lone CR in "C\rD"
  // stays as data. The target's longer old content is gone afterwards, so the output replaces it
  // rather than overwriting its start.
  EXPECT_EQ(SplitSegmentsToLines(Write("in.edi", "A'\r\nB'\r\nC\rD"), fd, false), 1);
  EXPECT_EQ(win_test::ReadFile(segments), "A'\n\nB'\n\nC\rD\n");
  // A missing input gives 0.
  EXPECT_EQ(SplitSegmentsToLines(dir_ / "missing.edi", fd, false), 0);
  ::close(fd);

  // A copy bigger than one read shows no seam.
  std::string big;
  // 40000 lines of about 20 bytes, roughly three quarters of a megabyte, so read boundaries fall
  // inside segments.
  for (int i = 0; i < 40000; ++i) big += "LIN+" + std::to_string(i) + "++?'X:Y'\r\n";
  const int fd2 = ::open(segments.c_str(), O_RDWR);
  EXPECT_EQ(SplitSegmentsToLines(Write("big.edi", big), fd2, false), 1);
  ::close(fd2);
  std::string want;
  for (int i = 0; i < 40000; ++i) want += "LIN+" + std::to_string(i) + "++?'X:Y'\n\n";
  // Each line's CR is dropped on reading, the "?'" stays inside its segment, and the closing
  // apostrophe gains a line feed before the input's own. Finish adds the single trailing "\n".
  EXPECT_EQ(win_test::ReadFile(segments), want + "\n");
}

// The cases pin the rules. UNB counts only at the very start; UNA and STX may follow leading
// blanks if the whole tag fits in seven characters. A leading line feed or anything else gives 0,
// and UNB wins over a later STX.
TEST(InterchangeLetter, TellsTheSyntaxOfAPiece) {
  constexpr struct {
    const char* piece;
    char letter;
  } kCases[] = {
      {"UNB+UNO", 'E'}, {"UNA:+.?", 'E'}, {"  UNA:+", 'E'}, {"   UNB\n", 0},
      {"STX=ANA", 'A'}, {"    STX", 'A'}, {"     ST", 0},   {"UN\n", 0},
      {"xUNB+UN", 0},   {"\n", 0},        {"", 0},          {"UNBSTX\n", 'E'},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.piece);
    EXPECT_EQ(InterchangeLetter(c.piece), c.letter);
  }
}

// Candidates are each line start and every seventh byte after it, counted from that line start. So
// "ABCDEFGSTX" is found at 7 but UNB at 6 is not, and a line shorter than a piece restarts the
// count on the next line. piece_end is normally offset plus 7. A byte-order mark moves offset past
// it while piece_end still counts from the line start: 3 and 7, or 6 and 10 on the later line
// starting at 3.
TEST_F(SegmentFileTest, FindNextInterchangeTestsLineStartsAndEverySeventhCharacter) {
  // 350000 is 7 × 50000, so STX lands exactly on a piece boundary.
  const std::string long_prefix(350000, 'x');  // a multiple of 7 longer than one read
  const struct {
    const char* name;
    std::string file;
    std::int64_t from;
    int found;
    char letter;
    std::int64_t offset;
    std::int64_t piece_end;
  } kCases[] = {
      {"at the start", "UNB+UNOA:1'\n", 0, 1, 'E', 0, 7},
      {"after blank lines", "\n\nSTX=ANA:1'\n", 0, 1, 'A', 2, 9},
      {"blanks before STX", "  STX=A'\n", 0, 1, 'A', 0, 7},
      {"blanks before UNB do not count", "  UNB+X'\nUNZ'\n", 0, 0, 0, 0, 0},
      {"eighth character", "ABCDEFGSTX=1'\n", 0, 1, 'A', 7, 14},
      {"not on a piece start", "ABCDEFUNB+X'\n", 0, 0, 0, 0, 0},
      {"short line resets the pieces", "AB\nUNA:+.? '\n", 0, 1, 'E', 3, 10},
      {"searches from the offset", "UNB+1'\nUNB+2'\n", 1, 1, 'E', 7, 14},
      {"nothing", "no interchange here'\n\n", 0, 0, 0, 0, 0},
      {"empty file", "", 0, 0, 0, 0, 0},
      {"deep in a long line", long_prefix + "STX=ANA'\n", 0, 1, 'A', 350000, 350007},
      // A byte-order mark is passed over; the reader begins after it.
      {"byte-order mark before UNA", "\xEF\xBB\xBFUNA:+.? '\n", 0, 1, 'E', 3, 7},
      {"byte-order mark before UNB", "\xEF\xBB\xBFUNB+UNOA'\n", 0, 1, 'E', 3, 7},
      {"byte-order mark before STX", "\xEF\xBB\xBFSTX=ANA'\n", 0, 1, 'A', 3, 7},
      {"byte-order mark on a later line", "X'\n\xEF\xBB\xBF STX'\n", 0, 1, 'A', 6, 10},
      {"half a byte-order mark", "\xBB\xBFUNB+UNOA'\n", 0, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("segments", c.file);
    // The letter and piece_end start as "?" and -1, values the search must overwrite when it finds
    // something.
    std::string letter = "?";
    std::int64_t offset = c.from;
    std::int64_t piece_end = -1;
    EXPECT_EQ(FindNextInterchange(path, &letter, &offset, &piece_end), c.found);
    if (c.found) {
      EXPECT_EQ(letter, std::string(1, c.letter));
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(piece_end, c.piece_end);
    }
  }
  std::string letter;
  std::int64_t offset = 0;
  // Called without piece_end; a missing file gives 0.
  EXPECT_EQ(FindNextInterchange(dir_ / "missing", &letter, &offset), 0);
}

// Opening at 7 skips "UNB+1'\n". Each ReadLine returns its line with the line feed, and the
// 600000-byte line comes back whole. position() is the offset just past the line, and the final
// unterminated "last" is returned as it is before ReadLine gives false.
TEST_F(SegmentFileTest, LineReaderGivesWholeLinesAndTheirEndPositions) {
  const std::string huge(600000, 'h');
  const std::string path = Write("segments", "UNB+1'\n\n" + huge + "\nlast");
  SegmentLineReader reader;
  ASSERT_TRUE(reader.Open(path, 7));
  std::string_view line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "\n");
  EXPECT_EQ(reader.position(), 8);
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, huge + "\n");
  EXPECT_EQ(reader.position(), 8 + 600001);
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "last");
  EXPECT_EQ(reader.position(), 8 + 600001 + 4);
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_FALSE(reader.Open(dir_ / "missing", 0));
}

}  // namespace

}  // namespace taxtally
