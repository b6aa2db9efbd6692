/*
 * Splits and joins the program's arguments and builds the start-up time texts: the log stamp, and
 * the report name with its first '*' replaced by a stamp.
 */
#include "vat_report/command_line.h"

#include "platform/win/time_text.h"

namespace taxtally {

namespace {

std::string Token(const std::string& text) {
  return text == "(null)" ? std::string() : text;
}

}  // namespace

CommandLineTokens SplitCommandLine(const std::vector<std::string>& args) {
  CommandLineTokens tokens;
  if (!args.empty()) tokens.option = Token(args[0]);
  if (args.size() > 1) tokens.first_path = Token(args[1]);
  if (args.size() > 2) {
    std::string rest;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (i > 2) rest += ' ';
      rest += args[i];
    }
    // Token sees the joined rest, so only a rest that is exactly "(null)" counts as missing;
    // "(null) x" is kept as given.
    tokens.second_path = Token(rest);
  }
  return tokens;
}

std::string JoinArguments(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  return line;
}

std::string LogTimeStamp(const std::optional<std::tm>& local_time) {
  return win::TimeText(local_time, win::kVatLogFormat);
}

std::string StampReportName(const std::string& path, const std::optional<std::tm>& local_time) {
  const std::size_t star = path.find('*');
  if (star == std::string::npos) return path;
  // For "out*.txt" this gives "out", a blank, the stamp, then ".txt".
  return path.substr(0, star) + " " + win::TimeText(local_time, win::kVatReportNameFormat) +
         path.substr(star + 1);
}

}  // namespace taxtally
