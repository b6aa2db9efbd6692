// The print dialog on a terminal: which destination one document goes to.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print/spooler.h"

namespace print {

enum class DialogResult { kPrint, kCancelled, kNoDestination };

// With `ask` set, lists the destinations on `out` (the default one marked and preselected) and
// reads answers from `in`: an empty answer prints on the preselected destination, a
// destination's name chooses it, "c" cancels; anything else asks again, and the end of the
// input cancels. Without `ask`, the default destination is taken without a word.
// kNoDestination when there is none to take (none at all, or none preselected and no question
// asked); *chosen is set only for kPrint.
DialogResult ChooseDestination(const std::vector<Destination>& destinations,
                               std::string_view document, bool ask, std::FILE* in, std::FILE* out,
                               std::string* chosen);

}  // namespace print
