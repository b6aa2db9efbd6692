/*
 * Keeps fixed-width invoice records in an unnamed file in a given directory until they are listed.
 * A record is built by two calls: AppendNumberAndDate writes a left-aligned 17-character number
 * and a right-aligned 8-character date, and AppendValues adds three right-aligned values of one
 * shared width plus the record's CR LF. Text goes through text-mode conversion on write and back
 * through a decoder on read. ReadRecords parses every line from the file's start, and Restart
 * empties the file for the next group. Create must come first; without an open file the writing
 * and reading calls return EBADF.
 */
#include "vat_report/tradacoms_work_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/file_io.h"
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
  // Cutting first keeps width - text.size() from going below zero.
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
  // Closing any earlier file first lets Create be called again for a fresh, empty file. The result
  // is 0 on success or an errno value, such as ENOENT for a missing directory.
  Remove();
  return CreateUnnamedFile(directory_, &file_).error_number();
}

int TradacomsWorkFile::WriteText(std::string_view text) {
  if (!file_.is_open()) return EBADF;
  return platform::WriteAll(file_, win::ToTextMode(text)).error_number();
}

int TradacomsWorkFile::AppendNumberAndDate(std::string_view number, std::string_view date) {
  return WriteText(Fit(number, kNumberChars, false) + Fit(date, kDateChars, true));
}

int TradacomsWorkFile::AppendValues(std::string_view value1, std::string_view value2,
                                    std::string_view value3) {
  // All three values share the widest one's width, with a minimum of 10. For example,
  // "123456789012", "5" and "-98765432101" all take 12, so "5" gets eleven leading blanks and no
  // digit is lost.
  const std::size_t width = std::max({kValueChars, value1.size(), value2.size(), value3.size()});
  return WriteText(Fit(value1, width, true) + Fit(value2, width, true) + Fit(value3, width, true) +
                   "\r\n");
}

TradacomsWorkFile::Record TradacomsWorkFile::ParseRecord(std::string_view record) {
  Record out;
  out.number = Field(record, 0, kNumberChars);
  out.date = Field(record, kNumberChars, kDateChars);
  const std::string_view values = Field(record, kNumberChars + kDateChars, std::string_view::npos);
  // The value width is recovered from the tail of the record. A tail longer than 30 and a multiple
  // of 3 gives tail / 3 (36 gives 12); anything else gives 10, so a short or missing tail reads as
  // cut or empty values.
  const std::size_t width =
      values.size() > 3 * kValueChars && values.size() % 3 == 0 ? values.size() / 3 : kValueChars;
  for (std::size_t i = 0; i < 3; ++i) out.values[i] = Field(values, i * width, width);
  return out;
}

int TradacomsWorkFile::ReadRecords(std::vector<Record>* records) {
  records->clear();
  if (!file_.is_open()) return EBADF;
  // Reading always starts from offset 0, whatever has been appended since the last read.
  if (::lseek(file_.fd(), 0, SEEK_SET) != 0) return errno;
  win::TextModeDecoder decoder;
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (const platform::Status s = platform::Files().Read(file_, buffer, sizeof buffer, &got);
        !s.ok()) {
      return s.error_number();
    }
    if (got == 0) break;
    decoder.Decode(std::string_view(buffer, got), &text);
  }
  decoder.Finish(&text);
  // The file position is at the end again, where the next record goes.
  std::size_t begin = 0;
  while (begin < text.size()) {
    // A last line without a newline is still parsed, and an empty file gives no records.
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
  if (!file_.is_open()) return EBADF;
  if (const platform::Status s = platform::Files().Truncate(file_, 0); !s.ok()) {
    return s.error_number();
  }
  // Moves back to the start so the next record is written at offset 0 of the emptied file.
  if (::lseek(file_.fd(), 0, SEEK_SET) != 0) return errno;
  return 0;
}

void TradacomsWorkFile::Remove() {
  (void)file_.Close();
}

}  // namespace taxtally
