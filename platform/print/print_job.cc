/*
 * Runs one print command: it lists the spooler's destinations, lets ChooseDestination pick one,
 * renders the text with RenderTextPdf and submits the PDF. Each step runs only if the one before
 * it succeeded. The `fail` lambda puts the title and reason into an error box and returns the
 * given outcome, while a cancelled dialog returns with no box.
 */
#include "platform/print/print_job.h"

#include <vector>

#include "platform/print/print_dialog.h"
#include "platform/print/report_pdf.h"
#include "platform/ui/ui.h"

namespace print {

PrintOutcome PrintText(std::string_view text, const std::string& title, Spooler& spooler,
                       const PrintIo& io) {
  const auto fail = [&](const std::string& why, PrintOutcome outcome) {
    ui::Current().MessageBox(io.caption, "\"" + title + "\" was not printed: " + why,
                             ui::BoxKind::kError);
    return outcome;
  };
  std::vector<Destination> destinations;
  std::string error;
  if (!spooler.ListDestinations(&destinations, &error)) {
    return fail(error, PrintOutcome::kFailed);
  }
  std::string destination;
  switch (ChooseDestination(destinations, title, io.ask, io.in, io.out, &destination)) {
    case DialogResult::kCancelled:
      return PrintOutcome::kCancelled;
    case DialogResult::kNoDestination:
      // With `ask` set, only an empty list ends here; without it, a list lacking a default does
      // too, which gets the second message.
      return fail(destinations.empty() ? "no printer is set up" : "no default printer is set",
                  PrintOutcome::kNoDestination);
    case DialogResult::kPrint:
      break;
  }
  std::string pdf;
  if (!RenderTextPdf(text, title, &pdf, &error)) return fail(error, PrintOutcome::kFailed);
  if (!spooler.SubmitPdf(destination, title, pdf, &error)) {
    return fail(error, PrintOutcome::kFailed);
  }
  return PrintOutcome::kPrinted;
}

}  // namespace print
