/*
 * Picks the print destination for one document, either by taking the default without a word or by
 * a question-and-answer loop on a terminal. ReadAnswer supplies one trimmed answer line at a time.
 * ChooseDestination first finds the preselected destination, then lists the destinations and
 * prompts until an answer names one, cancels, or the input ends.
 */
#include "platform/print/print_dialog.h"

namespace print {
namespace {

// One answer line without its line end and surrounding blanks; false at the end of the input.
bool ReadAnswer(std::FILE* in, std::string* answer) {
  answer->clear();
  int ch;
  bool any = false;
  while ((ch = std::fgetc(in)) != EOF) {
    any = true;
    if (ch == '\n') break;
    answer->push_back(static_cast<char>(ch));
  }
  // An empty line still counts as an answer because its line feed sets `any`; only end of input
  // with nothing read returns false.
  if (!any) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!answer->empty() && blank(answer->back())) answer->pop_back();
  std::size_t lead = 0;
  while (lead < answer->size() && blank((*answer)[lead])) ++lead;
  answer->erase(0, lead);
  return true;
}

}  // namespace

DialogResult ChooseDestination(const std::vector<Destination>& destinations,
                               std::string_view document, bool ask, std::FILE* in, std::FILE* out,
                               std::string* chosen) {
  const Destination* preselected = nullptr;
  for (const Destination& d : destinations) {
    // No break here, so if several destinations are marked default, the last one is preselected.
    if (d.is_default) preselected = &d;
  }
  if (destinations.empty() || (!ask && preselected == nullptr)) {
    return DialogResult::kNoDestination;
  }
  if (!ask) {
    *chosen = preselected->name;
    return DialogResult::kPrint;
  }

  const std::string document_text(document);
  std::fprintf(out, "Print \"%s\" on:\n", document_text.c_str());
  for (const Destination& d : destinations) {
    std::fprintf(out, "  %c %s\n", &d == preselected ? '*' : ' ', d.name.c_str());
  }
  std::string answer;
  for (;;) {
    if (preselected != nullptr) {
      std::fprintf(out, "Printer [%s], or c to cancel: ", preselected->name.c_str());
    } else {
      std::fprintf(out, "Printer, or c to cancel: ");
    }
    // The prompt has no line end, so it is flushed to show before fgetc blocks for the answer.
    std::fflush(out);
    if (!ReadAnswer(in, &answer)) {
      std::fprintf(out, "\n");
      return DialogResult::kCancelled;
    }
    // Only an exact "c" or "C" after trimming cancels; "cancel" is treated as a destination name.
    if (answer == "c" || answer == "C") return DialogResult::kCancelled;
    if (answer.empty() && preselected != nullptr) {
      *chosen = preselected->name;
      return DialogResult::kPrint;
    }
    for (const Destination& d : destinations) {
      if (!answer.empty() && d.name == answer) {
        *chosen = d.name;
        return DialogResult::kPrint;
      }
    }
    // An empty answer with nothing preselected reaches this point and is asked again without a
    // message.
    if (!answer.empty()) std::fprintf(out, "No printer is named \"%s\".\n", answer.c_str());
  }
}

}  // namespace print
