#include "idoc_client_classic/trace_file.h"

#include <cstdarg>
#include <vector>

namespace idocbarge {

bool TraceFile::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "ab");
  return file_ != nullptr;
}

void TraceFile::Printf(const char* format, ...) {
  if (file_ == nullptr) return;
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    std::vector<char> text(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    for (int i = 0; i < size; ++i) {
      if (text[i] == '\n') std::fputc('\r', file_);
      std::fputc(text[i], file_);
    }
  }
  va_end(again);
}

void TraceFile::Flush() {
  if (file_ != nullptr) std::fflush(file_);
}

void TraceFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

std::string TraceStamp(std::time_t when) {
  // Fixed English names: the stamp must not follow the locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  if (::localtime_r(&when, &t) == nullptr) t = std::tm{};
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7],
                kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return text;
}

}  // namespace idocbarge
