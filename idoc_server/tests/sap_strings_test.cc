/*
 * Tests that Utf8ToSapUc turns UTF-8 into zero-terminated UTF-16, with a four-byte character
 * becoming a surrogate pair, and that malformed input keeps only the text before the bad byte.
 */
#include "idoc_server/sap_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/nwrfc/sap_uc.h"

namespace {

TEST(Utf8ToSapUc, ConvertsAndTerminates) {
  constexpr struct {
    const char* in;
    const char16_t* out;
  } kCases[] = {
      {"", u""},
      {"IDOC_INBOUND_ASYNCHRONOUS", u"IDOC_INBOUND_ASYNCHRONOUS"},
      {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9D\x84\x9E", u"M\u00FCller \u20AC \U0001D11E"},
  };
  for (const auto& c : kCases) {
    SapUcPtr s(Utf8ToSapUc(c.in));
    ASSERT_NE(s, nullptr);
    // Building a u16string reads up to the terminator, so this also checks termination.
    EXPECT_EQ(std::u16string(s.get()), std::u16string(c.out));
  }
}

TEST(Utf8ToSapUc, MalformedTextKeepsThePartBeforeTheFault) {
  SapUcPtr s(Utf8ToSapUc("ab\xFFz"));
  // Byte 0xFF never occurs in UTF-8, so conversion stops there and "z" is dropped.
  EXPECT_EQ(std::u16string(s.get()), u"ab");
}

}  // namespace
