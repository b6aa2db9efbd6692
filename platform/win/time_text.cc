#include "platform/win/time_text.h"

#include <cstdio>

namespace win {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kStandardWidth = 24;

std::string Formatted(const std::tm& local, const char* format) {
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

// The width a text of `format` has: that of a moment with two-digit fields everywhere.
std::size_t WidthOf(const char* format) {
  std::tm sample{};
  sample.tm_year = 2019 - 1900;
  sample.tm_mon = 11;
  sample.tm_mday = 17;
  sample.tm_hour = 19;
  sample.tm_min = 15;
  sample.tm_sec = 12;
  sample.tm_wday = 2;
  sample.tm_yday = 350;
  return Formatted(sample, format).size();
}

// `format` (a printf format taking day name, month name, day, hour, minute, second and year)
// filled from the local time of `when`, with English names whatever the locale.
std::string EnglishTimeText(std::time_t when, const char* format) {
  std::tm t{};
  if (::localtime_r(&when, &t) == nullptr) return std::string(kStandardWidth, ' ');
  char text[64];
  std::snprintf(text, sizeof text, format, kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12], t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return text;
}

}  // namespace

std::optional<std::tm> LocalTime(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return std::nullopt;
  return local;
}

std::string TimeText(const std::optional<std::tm>& local, const char* format) {
  if (!local) return std::string(WidthOf(format), ' ');
  return Formatted(*local, format);
}

std::string LocalTimeText(std::time_t when, const char* format) {
  return TimeText(LocalTime(when), format);
}

std::string StandardTimeText(std::time_t when) {
  std::string text = EnglishTimeText(when, "%.3s %.3s%3d %.2d:%.2d:%.2d %d");
  text.resize(kStandardWidth, ' ');
  return text;
}

std::string TraceTimeText(std::time_t when) {
  return EnglishTimeText(when, "%s %s %02d %02d:%02d:%02d %04d");
}

}  // namespace win
