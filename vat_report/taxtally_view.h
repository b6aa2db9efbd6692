// The interchange driver of taxtally: runs once, while the input is opened as the document,
// and turns every interchange of the input into a report that it prints or appends to the
// report file.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vat_report/report_printer.h"
#include "vat_report/vat_doc_print.h"

namespace taxtally {

// The command-line fields, set by the start-up and read by the driver.
extern std::string g_szCommandLine;
extern std::string g_szOption;
extern std::string g_szFirstPath;   // input (print form) or report file (file form, stamped)
extern std::string g_szSecondPath;  // input (file form; a copy of the first in the print form)

// What a run reaches outside itself; tests replace each part.
struct TaxtallyEnvironment {
  std::function<std::optional<std::tm>()> local_time;  // the local date and time now, if any
  std::function<std::unique_ptr<CVatDocPrint>(char syntax_letter)> create_reader;
  ReportPrinter* printer = nullptr;  // print mode output
  std::FILE* diagnostics = stderr;   // what the error log does not hold
};

class CTAXTALLYView {
 public:
  explicit CTAXTALLYView(const TaxtallyEnvironment& env) : env_(env) {}

  // The driver. Copies the input named by the command-line fields into a segment file in the
  // working directory, then for every interchange start found there creates the reader of its
  // syntax, lets it write the report, and prints the report (print mode, non-empty reports
  // only) or appends it to the report file (file mode, also an empty one). A reader that did
  // not move past the interchange start, or a syntax without a reader, skips that start.
  void OnInitialUpdate();

 private:
  const TaxtallyEnvironment& env_;
};

}  // namespace taxtally
