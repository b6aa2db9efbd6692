/*
 * Brings date, time and amount texts into report form in place. Part slices the text so that a
 * short text gives empty pieces instead of failing. TodayDate takes its date from the platform
 * clock.
 */
#include "vat_report/field_format.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/win/clock.h"
#include "platform/win/time_text.h"

namespace taxtally {

namespace {

// At most `width` characters of `text` from `from`; empty when `from` is past the end.
std::string_view Part(std::string_view text, std::size_t from, std::size_t width) {
  if (from >= text.size()) return {};
  return text.substr(from, width);
}

bool IsEightDigits(std::string_view text) {
  return text.size() == 8 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AppendPadded(std::string* out, std::string_view part) {
  out->append(part);
  // A Part of width 2 is never longer than two, so this fills the gap. "093" gives the minutes
  // "3", and the time becomes "09:3 ".
  out->append(2 - part.size(), ' ');
}

}  // namespace

void FormatDate(std::string* text) {
  std::string_view in = *text;
  // A date that already has its slashes is left as it is, so "15/01/24" is not reformatted a
  // second time.
  if (in.size() >= 3 && in[2] == '/') return;
  // "20240115" loses "20" to become "240115", and then "15/01/24".
  if (IsEightDigits(in)) in.remove_prefix(2);
  std::string out;
  out.append(Part(in, 4, 2)).append("/").append(Part(in, 2, 2)).append("/").append(Part(in, 0, 2));
  *text = std::move(out);
}

void FormatTime(std::string* text) {
  const std::string_view in = *text;
  std::string out;
  AppendPadded(&out, Part(in, 0, 2));
  out += ':';
  AppendPadded(&out, Part(in, 2, 2));
  if (in.size() > 4) {
    out += ':';
    AppendPadded(&out, Part(in, 4, 2));
  }
  *text = std::move(out);
}

std::string TodayDate() {
  return win::LocalTimeText(platform::CurrentClock().WallSeconds(), win::kVatReportDateFormat);
}

int PadDecimals(std::string* text, int decimals) {
  if (decimals < 0) decimals = 0;
  const std::size_t mark = text->find('.');
  if (mark == std::string::npos) {
    text->push_back('.');
    text->append(static_cast<std::size_t>(decimals), '0');
    return 1;
  }
  // "12.5" with 2 decimals: the mark is at 2, one digit follows it, and one zero is appended,
  // giving "12.50".
  const std::size_t have = text->size() - mark - 1;
  if (have < static_cast<std::size_t>(decimals)) {
    text->append(static_cast<std::size_t>(decimals) - have, '0');
  }
  return 1;
}

}  // namespace taxtally
