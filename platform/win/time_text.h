// Every time stamp the programs write, and its format, in one place. Local time comes from
// LocalTime, which says when a moment has none (a time_t beyond what localtime_r can convert);
// such a moment is written as blanks as wide as its text would be, so that a record with a
// fixed layout keeps its columns. Day and month names are English whatever the locale.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace win {

// The local time of `when`; none where localtime_r fails.
std::optional<std::tm> LocalTime(std::time_t when);

// strftime formats, by where they appear.
inline constexpr char kIDocDateFormat[] = "%Y%m%d";                 // idocferry's status records
inline constexpr char kIDocTimeFormat[] = "%H%M%S";                 // idocferry's status records
inline constexpr char kLibraryTraceFormat[] = "%Y-%m-%d %H:%M:%S";  // the classic RFC trace
inline constexpr char kLocaleTimeFormat[] = "%c";                // idocharbor's connection messages
inline constexpr char kVatLogFormat[] = "%m/%d/%y %H:%M:%S";     // taxtally's "VAT.ERR"
inline constexpr char kVatReportNameFormat[] = "%Y%m%d %H%M%S";  // taxtally's report file name
inline constexpr char kVatReportDateFormat[] = "%d/%m/%y";       // taxtally's report date

// `format` applied to `local` (blanks when there is none; see above).
std::string TimeText(const std::optional<std::tm>& local, const char* format);

// `format` applied to the local time of `when`.
std::string LocalTimeText(std::time_t when, const char* format);

// The first 24 characters of the standard textual form of the local time, the day padded with
// a blank: "Mon Jan  7 09:05:02 2019" (idocharbor's TID file and lock record).
std::string StandardTimeText(std::time_t when);

// The same form with the day padded with a zero: "Mon Jan 07 09:05:02 2019" (idocbarge's trace).
std::string TraceTimeText(std::time_t when);

}  // namespace win
