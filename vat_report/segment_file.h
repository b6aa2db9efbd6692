// The segment file: the input re-broken into one segment per line, and the search for the
// start of each interchange in it.
//
// Every segment of the input, ended by its unreleased apostrophe, is followed by a line feed;
// every other character is copied unchanged, line breaks included (read as text, so CR LF
// arrives as LF), and whatever follows the last terminator forms one more line. "?" releases
// the character after it, left to right, so "?'" does not end a segment and "??'" does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace taxtally {

// Turns input bytes into segment-file bytes chunk by chunk; the input may be cut anywhere.
class SegmentCopier {
 public:
  explicit SegmentCopier(bool drop_terminator) : drop_terminator_(drop_terminator) {}
  // Appends to *out what `chunk` adds to the segment file.
  void Add(std::string_view chunk, std::string* out);
  // Ends the last line, which may be empty.
  void Finish(std::string* out);

 private:
  bool drop_terminator_;
  bool released_ = false;  // the previous input character was an unreleased "?"
};

// Makes the segment file: reads `input_path` as text and replaces the content of the open file
// `segment_fd` with the segment lines (the terminating apostrophe left out when
// `drop_terminator` is set). Returns 1 when done; 0 when the input cannot be opened or read or
// the segment file cannot be written (errno kept; the segment file is then left empty).
int SplitSegmentsToLines(const std::string& input_path, int segment_fd, bool drop_terminator);

// The syntax an interchange-start piece announces: 'E' (UN/EDIFACT) when "UNA" stands at the
// first character after leading blanks or "UNB" at the very first character; else 'A'
// (TRADACOMS) when "STX" stands after the leading blanks; else 0. The three letters must lie
// inside the piece.
char InterchangeLetter(std::string_view piece);

// Searches the segment file from byte *offset for the next interchange start. The file is
// read in pieces of at most 7 characters, a piece also ending after a line feed, so the start
// of every line and every seventh character of a longer line are tested; a piece that begins
// with a UTF-8 byte-order mark is tested after it. On a find: sets *letter to "E" or "A",
// leaves *offset at the start of the matching piece (after its byte-order mark), sets
// *piece_end (when given) to the position after it, and returns 1. Returns 0 at the end of the file
// or when the file cannot be read.
int FindNextInterchange(const std::string& segment_path, std::string* letter, std::int64_t* offset,
                        std::int64_t* piece_end = nullptr);

}  // namespace taxtally
