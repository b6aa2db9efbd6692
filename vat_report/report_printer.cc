/*
 * Hands a report to CUPS through the platform print module, reading prompts from standard input
 * and writing them to standard error.
 */
#include "vat_report/report_printer.h"

#include <unistd.h>

#include "platform/print/print_job.h"
#include "platform/print/spooler.h"

namespace taxtally {

void CupsReportPrinter::PrintReport(std::string_view report, const std::string& title) {
  print::CupsSpooler spooler;
  print::PrintIo io;
  io.in = stdin;
  io.out = stderr;
  // The printer dialog is asked for only when standard input is a terminal.
  io.ask = ::isatty(STDIN_FILENO) == 1;
  io.caption = "TAXTALLY";
  (void)print::PrintText(report, title, spooler, io);
}

}  // namespace taxtally
