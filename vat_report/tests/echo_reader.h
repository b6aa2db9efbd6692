// A reader for tests of the driver and of printing: copies the segment lines of one
// interchange, from its start through its end segment (UNZ or END) or the end of the file,
// into the report as CR LF lines. Empty lines and the envelope segments (UNA, UNB, UNZ, STX,
// END) are left out, so an interchange of envelope segments alone gives an empty report.
#pragma once

#include <string>

#include "vat_report/vat_doc_print.h"

namespace taxtally {

class EchoReader : public CVatDocPrint {
 public:
  int ProcessFile(const std::string& segment_file, std::string* report,
                  std::int64_t* offset) override;
  int WriteReport(const std::string& report_file, const std::string& report) override;
};

}  // namespace taxtally
