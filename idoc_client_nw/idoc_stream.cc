#include "idoc_client_nw/idoc_stream.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "idoc_server/idoc_records.h"

namespace {

constexpr std::size_t kKeyBytes = sizeof kControlKey - 1;  // "EDI_DC"

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr std::size_t kBomBytes = 3;

std::size_t g_window_limit = kIDocMaxWindowBytes;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The window's size at the start and after a large IDoc, within the limit in force.
std::size_t SmallWindow() {
  return std::min(kIDocWindowBytes, IDocWindowLimit());
}

}  // namespace

std::size_t IDocWindowLimit() {
  return g_window_limit;
}

ScopedIDocWindowLimit::ScopedIDocWindowLimit(std::size_t bytes) : saved_(g_window_limit) {
  g_window_limit = bytes;
}

ScopedIDocWindowLimit::~ScopedIDocWindowLimit() {
  g_window_limit = saved_;
}

IDocStream::IDocStream(std::FILE* stream)
    : stream_(stream), window_(new char[SmallWindow()]), capacity_(SmallWindow()) {
  off_t at = ::ftello(stream_);
  if (at < 0) {
    // A pipe: read it once from where it stands; positions count from there.
    seekable_ = false;
    at = 0;
  } else {
    // Seeking once lets the C library keep the stream's offset in memory from here on, so that
    // asking for the position costs no system call.
    (void)::fseeko(stream_, at, SEEK_SET);
  }
  base_ = stream_at_ = position_ = at;
  SetLineAnchor(at, at == 0 ? 1 : 0);
}

void IDocStream::Close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  length_ = 0;
  at_end_ = held_mark_ = false;
}

std::int64_t IDocStream::Position() {
  if (stream_ != nullptr && seekable_) {
    off_t at = ::ftello(stream_);
    if (at >= 0 && at != stream_at_) {
      base_ = stream_at_ = position_ = at;
      length_ = 0;
      at_end_ = held_mark_ = false;
      loadedDataStart = loadedNext = -1;  // a place the caller chose is no IDoc's remainder
      SetLineAnchor(at, at == 0 ? 1 : 0);
    }
  }
  return position_;
}

void IDocStream::Drop() {
  if (stream_ == nullptr) return;
  off_t at = seekable_ ? ::ftello(stream_) : -1;
  if (at >= 0) {
    base_ = stream_at_ = at;
    held_mark_ = false;
  } else {
    base_ = stream_at_ - (held_mark_ ? 1 : 0);  // a held-back mark stays the next byte
  }
  length_ = 0;
  at_end_ = false;
}

bool IDocStream::SeekTo(std::int64_t offset) {
  if (!seekable_ || offset < 0 || ::fseeko(stream_, offset, SEEK_SET) != 0) return false;
  base_ = stream_at_ = offset;
  length_ = 0;
  at_end_ = held_mark_ = false;
  return true;
}

// Precondition: the window has room behind length_ for at least one byte more than is held
// back.
bool IDocStream::Refill() {
  if (held_mark_) {
    window_[length_++] = kDosEndOfFile;
    held_mark_ = false;
  }
  const std::size_t room = capacity_ - length_;
  const std::size_t got = std::fread(window_.get() + length_, 1, room, stream_);
  length_ += got;
  stream_at_ += static_cast<std::int64_t>(got);
  if (got < room) {
    if (std::ferror(stream_)) {
      std::clearerr(stream_);
      return false;
    }
    at_end_ = true;
    if (length_ > 0 && window_[length_ - 1] == kDosEndOfFile) --length_;  // the file's last
  } else if (window_[length_ - 1] == kDosEndOfFile) {
    --length_;
    held_mark_ = true;
  }
  return true;
}

LineStatus IDocStream::MakeRoom(std::int64_t from, std::size_t kept, std::size_t need) {
  const std::size_t limit = IDocWindowLimit();
  if (need > limit) return LineStatus::kTooLarge;
  // A quarter of the window stays free for the read, so that it is worth its call.
  std::size_t size = capacity_;
  while (need + size / 4 > size && size < limit) size = std::min(size * 2, limit);
  const std::size_t small = SmallWindow();
  if (size > small && need + small / 4 <= small) size = small;  // the large IDoc is done
  char* kept_bytes = window_.get() + (from - base_);
  if (size != capacity_) {
    std::unique_ptr<char[]> grown(new (std::nothrow) char[size]);
    if (grown == nullptr) return LineStatus::kTooLarge;
    std::memcpy(grown.get(), kept_bytes, kept);
    window_ = std::move(grown);
    capacity_ = size;
  } else {
    std::memmove(window_.get(), kept_bytes, kept);
  }
  base_ = from;
  length_ = kept;
  return LineStatus::kOk;
}

LineStatus IDocStream::View(std::int64_t offset, std::size_t min_bytes, std::int64_t keep,
                            std::string_view* out) {
  *out = {};
  if (stream_ == nullptr) return LineStatus::kFailed;
  std::int64_t end = base_ + static_cast<std::int64_t>(length_);
  if (offset < base_ || offset > end) {
    if (!SeekTo(offset)) return LineStatus::kFailed;
    end = offset;
  }
  std::size_t have = static_cast<std::size_t>(end - offset);
  if (have < min_bytes && !at_end_) {
    const std::int64_t from = keep >= base_ && keep <= offset ? keep : offset;
    // A held-back mark goes in first and still needs a byte behind it to be told content or
    // the file's end (Refill's precondition).
    const std::size_t need =
        static_cast<std::size_t>(offset - from) + min_bytes + (held_mark_ ? 1 : 0);
    const LineStatus room = MakeRoom(from, static_cast<std::size_t>(end - from), need);
    if (room != LineStatus::kOk) return room;
    if (!Refill()) return LineStatus::kFailed;
    have = static_cast<std::size_t>(base_ + static_cast<std::int64_t>(length_) - offset);
  }
  *out = {window_.get() + (offset - base_), have};
  return LineStatus::kOk;
}

LineStatus IDocStream::ReadLine(std::int64_t offset, std::int64_t keep, Line* line) {
  // The longest acceptable line with its CR LF, plus one byte to see that a line is longer.
  constexpr std::size_t kWant = kIDocMaxLineBytes + 3;
  std::string_view bytes;
  if (const LineStatus s = View(offset, kWant, keep, &bytes); s != LineStatus::kOk) return s;
  if (bytes.empty()) return LineStatus::kEnd;
  std::size_t scan = bytes.size() < kWant ? bytes.size() : kWant;
  const void* lf = std::memchr(bytes.data(), '\n', scan);
  std::size_t length;
  if (lf != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
    line->next = offset + static_cast<std::int64_t>(length) + 1;
    if (length > 0 && bytes[length - 1] == '\r') --length;
  } else {
    length = scan;  // the last line of the file without a line end, or one that is too long
    line->next = offset + static_cast<std::int64_t>(length);
  }
  if (length > kIDocMaxLineBytes) return LineStatus::kTooLong;
  line->text = bytes.substr(0, length);
  if (std::memchr(line->text.data(), '\0', length) != nullptr) return LineStatus::kHasZero;
  return LineStatus::kOk;
}

LineStatus IDocStream::SkipBlankLines(std::int64_t offset, std::int64_t limit, std::int64_t keep,
                                      std::int64_t* after, std::int64_t* lines) {
  std::int64_t passed = 0;
  std::string_view head;
  if (offset == 0) {
    if (const LineStatus s = View(0, kBomBytes, keep, &head); s != LineStatus::kOk) return s;
    if (head.substr(0, kBomBytes) == std::string_view(kBom, kBomBytes)) offset = kBomBytes;
  }
  while (offset < limit) {
    // Most lines begin with a record: one byte tells, without reading the line.
    if (const LineStatus s = View(offset, 1, keep, &head); s != LineStatus::kOk) return s;
    if (head.empty() || !IsBlank(head[0])) break;
    Line line;
    const LineStatus s = ReadLine(offset, keep, &line);
    if (s == LineStatus::kTooLarge || s == LineStatus::kFailed) return s;
    if (s != LineStatus::kOk) break;
    if (line.text.find_first_not_of(" \t\r") != std::string_view::npos) break;
    offset = line.next;
    ++passed;
  }
  *after = offset;
  if (lines != nullptr) *lines = passed;
  return LineStatus::kOk;
}

LineStatus IDocStream::FindControlLine(std::int64_t from, std::int64_t keep, bool* found,
                                       std::int64_t* at, std::int64_t* lines) {
  *found = false;
  std::int64_t passed = 0;
  std::string_view bytes;
  if (from == 0) {
    if (const LineStatus s = View(0, kBomBytes, keep, &bytes); s != LineStatus::kOk) return s;
    if (bytes.substr(0, kBomBytes) == std::string_view(kBom, kBomBytes)) from = kBomBytes;
  }
  const std::string_view key(kControlKey, kKeyBytes);
  std::int64_t start = from;  // a line start
  for (;;) {
    if (const LineStatus s = View(start, kKeyBytes, keep, &bytes); s != LineStatus::kOk) return s;
    if (bytes.substr(0, kKeyBytes) == key) {
      *found = true;
      break;
    }
    // The next line start: behind the next line feed, read on chunk by chunk.
    const void* lf = nullptr;
    while (!bytes.empty() && (lf = std::memchr(bytes.data(), '\n', bytes.size())) == nullptr) {
      start += static_cast<std::int64_t>(bytes.size());
      if (const LineStatus s = View(start, 1, keep, &bytes); s != LineStatus::kOk) return s;
    }
    if (bytes.empty()) break;  // the end of the file
    start += static_cast<const char*>(lf) - bytes.data() + 1;
    ++passed;
  }
  *at = start;
  if (lines != nullptr) *lines = passed;
  return LineStatus::kOk;
}

void IDocStream::SetLineAnchor(std::int64_t offset, std::int64_t line) {
  anchor_offset_ = offset;
  anchor_line_ = line;
}

std::int64_t IDocStream::LineNumberAt(std::int64_t offset) const {
  const std::int64_t end = base_ + static_cast<std::int64_t>(length_);
  if (anchor_line_ <= 0 || offset < anchor_offset_) return 0;
  if (offset == anchor_offset_) return anchor_line_;
  if (anchor_offset_ < base_ || offset > end) return 0;
  const char* p = window_.get() + (anchor_offset_ - base_);
  const char* stop = window_.get() + (offset - base_);
  std::int64_t line = anchor_line_;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) !=
         nullptr) {
    ++line;
    ++p;
  }
  return line;
}
