// The print command for one document: the dialog, the rendering to PDF and one print job.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/print/spooler.h"

namespace print {

struct PrintIo {
  std::FILE* in = stdin;    // the dialog's answers
  std::FILE* out = stderr;  // the dialog's questions
  bool ask = false;         // whether there is someone to ask (a terminal on `in`)
  std::string caption;      // caption of the message boxes that report a failure
};

enum class PrintOutcome { kPrinted, kCancelled, kNoDestination, kFailed };

// Asks for the destination (ChooseDestination), renders `text` (RenderTextPdf) and sends it as
// one job named `title`. Everything that keeps the document from being printed, except a
// cancelled dialog, is shown in an error box (ui::Current()).
PrintOutcome PrintText(std::string_view text, const std::string& title, Spooler& spooler,
                       const PrintIo& io);

}  // namespace print
