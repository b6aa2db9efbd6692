// The command line of taxtally and the time texts its start-up writes.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace taxtally {

// "/P input" prints every interchange's report; "/F report input" appends them to the report
// file. The option is the first argument, the first path the second, and the second path the
// rest joined by single blanks, so a quoted path keeps its blanks and an unquoted input path
// with blanks still arrives whole. A path given as "(null)" counts as missing.
struct CommandLineTokens {
  std::string option;
  std::string first_path;
  std::string second_path;
};

CommandLineTokens SplitCommandLine(const std::vector<std::string>& args);

// The arguments joined by single blanks: the command line the log repeats.
std::string JoinArguments(const std::vector<std::string>& args);

// The error log's time stamp: "%m/%d/%y %H:%M:%S" (17 characters; blanks without a local time).
std::string LogTimeStamp(const std::optional<std::tm>& local_time);

// The time-stamp rule of the report file name: the first '*' becomes a blank followed by
// "%Y%m%d %H%M%S" (15 characters); further '*' stay. A name without '*' is returned unchanged.
std::string StampReportName(const std::string& path, const std::optional<std::tm>& local_time);

}  // namespace taxtally
