/*
 * Reads segment lines from *offset and echoes non-envelope segments into the report. It stops
 * after the end segment or at the end of the file.
 */
#include "echo_reader.h"

#include <string_view>

#include "vat_report/segment_line_reader.h"

namespace taxtally {

int EchoReader::ProcessFile(const std::string& segment_file, std::string* report,
                            std::int64_t* offset) {
  SegmentLineReader lines;
  // If the file cannot be opened, returns 0 with the report and the offset untouched.
  if (!lines.Open(segment_file, *offset)) return 0;
  std::string_view line;
  while (lines.ReadLine(&line)) {
    *offset = lines.position();
    std::string_view text = line;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const std::string_view tag = text.substr(0, 3);
    const bool ends = tag == "UNZ" || tag == "END";
    if (!text.empty() && !ends && tag != "UNA" && tag != "UNB" && tag != "STX") {
      report->append(text).append("\r\n");
    }
    if (ends) break;
  }
  return 1;
}

int EchoReader::WriteReport(const std::string& report_file, const std::string& report) {
  return AppendReportToFile(report_file, report) ? 1 : 0;
}

}  // namespace taxtally
