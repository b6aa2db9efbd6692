/*
 * Turns a COM result code into its message text: first a fixed table of the system texts for the
 * codes these services raise, and otherwise a text generated in one of two forms.
 */
#include "platform/com/com_error.h"

#include <cstdio>

namespace com {

namespace {

struct SystemText {
  HRESULT hr;
  const char* text;
};

// The texts the system holds for the codes these services produce.
constexpr SystemText kSystemTexts[] = {
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
};

}  // namespace

std::string ComError::ErrorMessage() const {
  for (const SystemText& entry : kSystemTexts) {
    if (entry.hr == hr_) return entry.text;
  }
  const auto bits = static_cast<std::uint32_t>(hr_);
  // Both generated forms fit in 48 bytes, since the number is at most eight hex digits or five
  // decimal ones.
  char text[48];
  if (bits >= 0x80040201u && bits <= 0x8004FFFFu) {
    // Codes 0x80040201..0x8004FFFF are numbered from 0x80040200, so 0x80040205 reads "IDispatch
    // error #5"; the difference stays below 0xFE00 and fits an int.
    std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(bits - 0x80040200u));
  } else {
    std::snprintf(text, sizeof text, "Unknown error 0x%0lX", static_cast<unsigned long>(bits));
  }
  return text;
}

}  // namespace com
