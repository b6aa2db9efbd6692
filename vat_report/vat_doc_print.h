// The interface of the interchange readers. The driver creates one reader per interchange
// whose start it found, calls ProcessFile once, prints the report text or hands it to
// WriteReport, and deletes the reader, so no reader state survives one interchange.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace taxtally {

class CVatDocPrint {
 public:
  virtual ~CVatDocPrint() = default;

  // Opens the segment file itself, reads one interchange from byte *offset (through its end
  // segment or to the end of the file), appends the interchange's report to *report and
  // leaves *offset after the last line it read. The driver outputs the report whenever the
  // result is not 0.
  virtual int ProcessFile(const std::string& segment_file, std::string* report,
                          std::int64_t* offset) = 0;

  // Appends the report text to the report file. The driver ignores the result.
  virtual int WriteReport(const std::string& report_file, const std::string& report) = 0;

  // Why the last ProcessFile or WriteReport call fell short ("cannot create the work file: No
  // space left on device"); empty when nothing failed. The driver tells the user.
  const std::string& failure() const { return failure_; }

 protected:
  // What every reader's WriteReport does: opens the report file for appending ("a+", created
  // when absent, also for an empty report) and appends the report text through a text-mode
  // stream, so that every line feed goes out as CR LF and the report's CR LF line ends arrive
  // as CR CR LF. The text goes out in one write that no interrupt cuts in two; a failed write
  // leaves the file as it was. False, with failure() saying why, when the file cannot be
  // opened or written; a success clears failure().
  bool AppendReportToFile(const std::string& report_file, std::string_view report);

  // Sets failure() to "<what>: <the text of errno value `error`>".
  void SetFailure(std::string_view what, int error);

  std::string failure_;
};

}  // namespace taxtally
