#include "vat_report/segment_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files/file_io.h"
#include "platform/win/text_file.h"

namespace taxtally {

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
// The search usually finds the next start in the first line it reads: small reads keep it from
// copying what the reader will read again.
constexpr std::size_t kSearchChunkBytes = 8 * 1024;
constexpr std::size_t kPieceChars = 7;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF in UTF-8

// The segment file as messages name it; the caller reports through errno.
platform::FileRef SegmentFile(int fd) {
  return platform::FileRef{fd, "the segment file"};
}

// Reads up to `size` bytes at the current position; -1 on error, with errno set.
ssize_t ReadSome(platform::FileRef file, char* buffer, std::size_t size) {
  std::size_t got = 0;
  const platform::Status s = platform::Files().Read(file, buffer, size, &got);
  if (s.ok()) return static_cast<ssize_t>(got);
  errno = s.error_number();
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  const platform::Status s = platform::WriteAll(SegmentFile(fd), bytes);
  if (!s.ok()) errno = s.error_number();
  return s.ok();
}

}  // namespace

void SegmentCopier::Add(std::string_view chunk, std::string* out) {
  if (chunk.empty()) return;
  std::size_t copied = 0;  // chunk[0, copied) is already in *out
  // Every character before `settled` is decided, and the one at `settled` is not released.
  std::size_t settled = released_ ? 1 : 0;
  // Release works left to right, so an apostrophe is released exactly when an odd run of "?"
  // (counted back to the last decided character) stands right before it.
  const auto odd_run_of_releases_before = [&](std::size_t at) {
    std::size_t run = 0;
    while (at - run > settled && chunk[at - run - 1] == '?') ++run;
    return run % 2 == 1;
  };
  while (settled < chunk.size()) {
    const void* hit = std::memchr(chunk.data() + settled, '\'', chunk.size() - settled);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<const char*>(hit) - chunk.data();
    if (!odd_run_of_releases_before(at)) {
      out->append(chunk.substr(copied, (drop_terminator_ ? at : at + 1) - copied));
      out->push_back('\n');
      copied = at + 1;
    }
    settled = at + 1;
  }
  released_ = odd_run_of_releases_before(chunk.size());
  out->append(chunk.substr(copied));
}

void SegmentCopier::Finish(std::string* out) {
  out->push_back('\n');
}

int SplitSegmentsToLines(const std::string& input_path, int segment_fd, bool drop_terminator) {
  // Never waits: a FIFO put in the input's place must not hold the run up.
  platform::File input;
  if (const platform::Status s =
          platform::OpenFile(input_path, O_RDONLY, &input, platform::Accept::kAny);
      !s.ok()) {
    errno = s.error_number();
    return 0;
  }
  if (const platform::Status s = platform::Files().Truncate(SegmentFile(segment_fd), 0); !s.ok()) {
    errno = s.error_number();
    return 0;
  }
  if (::lseek(segment_fd, 0, SEEK_SET) != 0) return 0;

  SegmentCopier copier(drop_terminator);
  win::TextModeDecoder decoder;
  const std::unique_ptr<char[]> raw(new char[kChunkBytes]);  // not zeroed: read() fills it
  std::string text;
  std::string lines;
  bool ok = true;
  for (;;) {
    const ssize_t n = ReadSome(input, raw.get(), kChunkBytes);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    text.clear();
    decoder.Decode(std::string_view(raw.get(), static_cast<std::size_t>(n)), &text);
    copier.Add(text, &lines);
    if (lines.size() >= kChunkBytes) {
      if (!WriteAll(segment_fd, lines)) {
        ok = false;
        break;
      }
      lines.clear();
    }
  }
  if (ok) {
    text.clear();
    decoder.Finish(&text);
    copier.Add(text, &lines);
    copier.Finish(&lines);
    ok = WriteAll(segment_fd, lines);
  }
  if (!ok) {
    const int error = errno;
    (void)platform::Files().Truncate(SegmentFile(segment_fd), 0);  // no partial reports
    errno = error;
    return 0;
  }
  return 1;
}

char InterchangeLetter(std::string_view piece) {
  std::size_t test = 0;
  while (test < piece.size() && piece[test] == ' ') ++test;
  const std::string_view at_test = piece.substr(test);
  if (at_test.substr(0, 3) == "UNA" || piece.substr(0, 3) == "UNB") return 'E';
  if (at_test.substr(0, 3) == "STX") return 'A';
  return 0;
}

int FindNextInterchange(const std::string& segment_path, std::string* letter, std::int64_t* offset,
                        std::int64_t* piece_end) {
  platform::File file;
  if (!platform::OpenFile(segment_path, O_RDONLY, &file).ok()) return 0;
  if (*offset < 0 || ::lseek(file.fd(), *offset, SEEK_SET) != *offset) return 0;

  char buffer[kSearchChunkBytes];
  std::size_t begin = 0;  // the next piece starts here
  std::size_t end = 0;    // bytes of the file held in buffer
  bool at_eof = false;
  std::int64_t position = *offset;  // file position of buffer[begin]
  for (;;) {
    const std::size_t held = end - begin;
    const void* lf = std::memchr(buffer + begin, '\n', std::min(held, kPieceChars));
    if (lf == nullptr && held < kPieceChars && !at_eof) {
      // The piece may go on past what is held: keep the tail and read more behind it.
      std::memmove(buffer, buffer + begin, held);
      begin = 0;
      end = held;
      const ssize_t n = ReadSome(file, buffer + end, sizeof buffer - end);
      if (n < 0) return 0;
      if (n == 0) at_eof = true;
      end += static_cast<std::size_t>(n);
      continue;
    }
    if (held == 0) return 0;
    const std::size_t length = lf != nullptr ? static_cast<const char*>(lf) - (buffer + begin) + 1
                                             : std::min(held, kPieceChars);
    std::string_view piece(buffer + begin, length);
    // Many tools start their files with a byte-order mark; the reader begins after it.
    const std::size_t mark = piece.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    const char found = InterchangeLetter(piece.substr(mark));
    if (found != 0) {
      letter->assign(1, found);
      *offset = position + static_cast<std::int64_t>(mark);
      if (piece_end != nullptr) *piece_end = position + static_cast<std::int64_t>(length);
      return 1;
    }
    begin += length;
    position += static_cast<std::int64_t>(length);
  }
}

}  // namespace taxtally
