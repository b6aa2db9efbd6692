// Result codes of the COM services (XML document object, database connection) and the error
// record the loader shows: the code with the text the system gives for it.
#pragma once

#include <cstdint>
#include <string>

namespace com {

// A 32-bit COM result code: negative values are failures.
using HRESULT = std::int32_t;

constexpr HRESULT MakeHresult(std::uint32_t bits) {
  return static_cast<HRESULT>(bits);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHresult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);

constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}
constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}

// The error record of one COM failure.
class ComError {
 public:
  explicit ComError(HRESULT hr) : hr_(hr) {}
  HRESULT Error() const { return hr_; }
  // The system's text for the code without a final line break; for a code without one,
  // "IDispatch error #N" (N = code - 0x80040200) for 0x80040201..0x8004FFFF, otherwise
  // "Unknown error 0xXXXXXXXX".
  std::string ErrorMessage() const;

 private:
  HRESULT hr_;
};

}  // namespace com
