// Where the driver sends a report in print mode.
#pragma once

#include <string>
#include <string_view>

namespace taxtally {

class ReportPrinter {
 public:
  virtual ~ReportPrinter() = default;
  // Prints one non-empty report as one job named `title`, asking for the printer first; a
  // cancelled dialog prints nothing. Failures are reported to the user, not to the caller.
  virtual void PrintReport(std::string_view report, const std::string& title) = 0;
};

// The print dialog on the terminal when standard input is one (else the default destination),
// the report rendered to PDF, one job through CUPS.
class CupsReportPrinter : public ReportPrinter {
 public:
  void PrintReport(std::string_view report, const std::string& title) override;
};

}  // namespace taxtally
