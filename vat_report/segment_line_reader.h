// Reads the segment file line by line from a byte position, as the VAT readers do. Lines have
// no length limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/file_system.h"

namespace taxtally {

class SegmentLineReader {
 public:
  SegmentLineReader() = default;
  SegmentLineReader(const SegmentLineReader&) = delete;
  SegmentLineReader& operator=(const SegmentLineReader&) = delete;
  ~SegmentLineReader() { Close(); }

  // Opens `path` and positions it at byte `offset`. False when it cannot be opened or
  // positioned (errno kept).
  bool Open(const std::string& path, std::int64_t offset);
  void Close();

  // The next line with its line feed (the file's last line may have none). False at the end of
  // the file or on a read error. The view stays valid until the next call.
  bool ReadLine(std::string_view* line);

  // Byte position after the last line returned (the opening offset before the first).
  std::int64_t position() const { return position_; }

 private:
  platform::File file_;
  // Not zeroed: only buffer_[begin_, end_) holds bytes, all of them read from the file.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // start of the unread bytes in buffer_
  std::size_t end_ = 0;    // end of the bytes read into buffer_
  bool at_eof_ = false;
  std::int64_t position_ = 0;
};

}  // namespace taxtally
