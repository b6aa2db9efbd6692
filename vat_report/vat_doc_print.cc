#include "vat_report/vat_doc_print.h"

#include "platform/win/text_file.h"

bool AppendReportToFile(const std::string& report_file, std::string_view report) {
  // No sync per report: the driver syncs the report file once when the run ends.
  return win::AppendTextToFile(report_file, report, /*sync=*/false) == 0;
}
