// The start-up of taxtally: checks the command line, logs what keeps a run from starting in
// "VAT.ERR" in the working directory, opens the input as the document and lets the driver
// (CTAXTALLYView::OnInitialUpdate) produce every report before it returns.
#pragma once

#include <string>
#include <vector>

#include "platform/win/text_file.h"
#include "vat_report/taxtally_view.h"

namespace taxtally {

class CTAXTALLYApp {
 public:
  explicit CTAXTALLYApp(TaxtallyEnvironment env) : env_(std::move(env)) {}

  // Runs the program for `args`, the arguments after the program's name. Returns false in every
  // case: the program ends after it, and its exit status carries no result. Writes at most one
  // line to the log per run.
  bool InitInstance(const std::vector<std::string>& args);

 private:
  // Opens the input as the document and runs the driver; false when it cannot be opened as a
  // document (it is not a readable file).
  bool OpenDocumentFile(const std::string& path);
  // Appends "<stamp> <what> - <name>" as one text line to the log.
  void Log(const char* what, const std::string& name);

  TaxtallyEnvironment env_;
  win::AppendFile log_;
  std::string stamp_;
};

// The program: the real clock, `create_reader` for the interchanges, printing through CUPS.
// Returns the exit status, always 0.
int TaxtallyMain(int argc, char** argv,
                 std::function<std::unique_ptr<CVatDocPrint>(char)> create_reader);

}  // namespace taxtally
