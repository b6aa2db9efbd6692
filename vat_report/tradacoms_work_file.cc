#include "vat_report/tradacoms_work_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win/text_file.h"
#include "vat_report/run_files.h"

namespace taxtally {

namespace {

constexpr std::size_t kNumberChars = 17;
constexpr std::size_t kDateChars = 8;
constexpr std::size_t kValueChars = 10;  // the least width of a trailer value

// `text` cut to `width` characters, then filled with blanks to `width` on the left
// (right-aligned) or on the right.
std::string Fit(std::string_view text, std::size_t width, bool right_aligned) {
  text = text.substr(0, width);
  std::string out;
  if (right_aligned) out.append(width - text.size(), ' ');
  out.append(text);
  if (!right_aligned) out.append(width - text.size(), ' ');
  return out;
}

// At most `width` characters of `text` from `from`; empty when `from` lies past its end.
std::string_view Field(std::string_view text, std::size_t from, std::size_t width) {
  return from >= text.size() ? std::string_view() : text.substr(from, width);
}

}  // namespace

int TradacomsWorkFile::Create() {
  Remove();
  fd_ = CreateUnnamedFile(directory_);
  return fd_ < 0 ? errno : 0;
}

int TradacomsWorkFile::WriteText(std::string_view text) {
  if (fd_ < 0) return EBADF;
  const std::string bytes = win::ToTextMode(text);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int TradacomsWorkFile::AppendNumberAndDate(std::string_view number, std::string_view date) {
  return WriteText(Fit(number, kNumberChars, false) + Fit(date, kDateChars, true));
}

int TradacomsWorkFile::AppendValues(std::string_view value1, std::string_view value2,
                                    std::string_view value3) {
  const std::size_t width = std::max({kValueChars, value1.size(), value2.size(), value3.size()});
  return WriteText(Fit(value1, width, true) + Fit(value2, width, true) + Fit(value3, width, true) +
                   "\r\n");
}

TradacomsWorkFile::Record TradacomsWorkFile::ParseRecord(std::string_view record) {
  Record out;
  out.number = Field(record, 0, kNumberChars);
  out.date = Field(record, kNumberChars, kDateChars);
  const std::string_view values = Field(record, kNumberChars + kDateChars, std::string_view::npos);
  const std::size_t width =
      values.size() > 3 * kValueChars && values.size() % 3 == 0 ? values.size() / 3 : kValueChars;
  for (std::size_t i = 0; i < 3; ++i) out.values[i] = Field(values, i * width, width);
  return out;
}

int TradacomsWorkFile::ReadRecords(std::vector<Record>* records) {
  records->clear();
  if (fd_ < 0) return EBADF;
  if (::lseek(fd_, 0, SEEK_SET) != 0) return errno;
  win::TextModeDecoder decoder;
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    decoder.Decode(std::string_view(buffer, static_cast<std::size_t>(n)), &text);
  }
  decoder.Finish(&text);
  // The file position is at the end again, where the next record goes.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // the record's own CR
    records->push_back(ParseRecord(line));
    begin = next;
  }
  return 0;
}

int TradacomsWorkFile::Restart() {
  if (fd_ < 0) return EBADF;
  if (::ftruncate(fd_, 0) != 0) return errno;
  if (::lseek(fd_, 0, SEEK_SET) != 0) return errno;
  return 0;
}

void TradacomsWorkFile::Remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace taxtally
