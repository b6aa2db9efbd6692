#include "vat_report/command_line.h"

namespace taxtally {

namespace {

std::string Formatted(const char* format, const std::tm& local_time) {
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &local_time);
  return std::string(text, n);
}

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

std::string LogTimeStamp(const std::tm& local_time) {
  return Formatted("%m/%d/%y %H:%M:%S", local_time);
}

std::string StampReportName(const std::string& path, const std::tm& local_time) {
  const std::size_t star = path.find('*');
  if (star == std::string::npos) return path;
  return path.substr(0, star) + " " + Formatted("%Y%m%d %H%M%S", local_time) +
         path.substr(star + 1);
}

}  // namespace taxtally
