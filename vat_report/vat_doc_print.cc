#include "vat_report/vat_doc_print.h"

#include <cstring>

#include "platform/win/text_file.h"
#include "vat_report/run_files.h"

namespace taxtally {

bool CVatDocPrint::AppendReportToFile(const std::string& report_file, std::string_view report) {
  int error = 0;
  {
    InterruptHold hold;  // a report is appended whole or not at all
    // No sync per report: the driver syncs the report file once when the run ends.
    error = win::AppendTextToFile(report_file, report, /*sync=*/false);
  }
  if (error != 0) {
    SetFailure("cannot append to " + report_file, error);
    return false;
  }
  failure_.clear();
  return true;
}

void CVatDocPrint::SetFailure(std::string_view what, int error) {
  failure_.assign(what).append(": ").append(std::strerror(error));
}

}  // namespace taxtally
