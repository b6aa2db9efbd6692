/*
 * Checks the message ComError gives for a table of codes, some with system text and some with the
 * fallback texts, and that the code passed in comes back unchanged from Error. It ends with Failed
 * on one failure code and one success code.
 */
#include "platform/com/com_error.h"

#include <gtest/gtest.h>

namespace {

TEST(ComError, MessageIsTheSystemTextOrTheFallbackFormat) {
  constexpr struct {
    std::uint32_t hr;
    const char* text;
  } kCases[] = {
      {0x80004003u, "Invalid pointer"},
      {0x80004005u, "Unspecified error"},
      {0x80070057u, "The parameter is incorrect."},
      {0x8007000Eu, "Not enough storage is available to complete this operation."},
      // Codes the system has no text for.
      {0x80040201u, "IDispatch error #1"},
      {0x80040E14u, "IDispatch error #3092"},
      {0x8004FFFFu, "IDispatch error #65023"},
      {0x80040200u, "Unknown error 0x80040200"},
      {0x80050000u, "Unknown error 0x80050000"},
      {0x800A0E7Du, "Unknown error 0x800A0E7D"},
      {0x00000002u, "Unknown error 0x2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hr);
    const com::ComError error(com::MakeHresult(c.hr));
    EXPECT_EQ(error.ErrorMessage(), c.text);
    // Casting back to 32 bits shows that Error returns exactly the bits that MakeHresult was
    // given.
    EXPECT_EQ(static_cast<std::uint32_t>(error.Error()), c.hr);
  }
  EXPECT_TRUE(com::Failed(com::E_POINTER));
  // S_FALSE is a success code, so Failed is false even though the name suggests a negative
  // outcome.
  EXPECT_FALSE(com::Failed(com::S_FALSE));
}

}  // namespace
