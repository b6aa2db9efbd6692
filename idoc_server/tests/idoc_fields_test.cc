#include "idoc_server/idoc_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "idoc_server/tests/console_capture.h"

namespace idocharbor {

namespace {

struct Converted {
  std::string field;
  std::string console;
};

Converted Convert(const std::u16string& value, unsigned width, const char* name = "F") {
  std::string target(width + 1, 'x');
  harbor_test::ConsoleCapture capture;
  ConvertFieldToUtf8(value.c_str(), target.data(), width, name,
                     static_cast<unsigned>(value.size()));
  EXPECT_EQ(target[width], '\0');
  target.resize(width);
  return {target, capture.Out()};
}

TEST(ConvertFieldToUtf8, FillsExactlyTheWidth) {
  using namespace std::literals;
  const struct {
    std::u16string_view value;
    unsigned width;
    std::string_view field;
  } kCases[] = {
      {u"EDI_DC"sv, 10, "EDI_DC    "sv},                  // shorter: blanks follow
      {u"0000000000000042"sv, 16, "0000000000000042"sv},  // exactly the width
      {u""sv, 3, "   "sv},
      {u"ABCDEFGH"sv, 4, "ABCD"sv},           // more characters than the width
      {u"M\u00FCller"sv, 6, "M\u00FClle"sv},  // 7 bytes of UTF-8 for 6 places
      {u"\u00C4\u00C4\u00C4"sv, 5,
       "\u00C4\u00C4 "sv},  // cut before the character that no longer fits
      {u"\u20AC\u20AC"sv, 5, "\u20AC  "sv},
      {u"ab\rc\nd"sv, 8, "ab c d  "sv},  // a line break inside would split the line
      {u"ab\0cd"sv, 5, "ab cd"sv},       // a NUL inside is a blank; the rest is kept
      {u"\0\0x"sv, 4, "  x "sv},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.field));
    EXPECT_EQ(Convert(std::u16string(c.value), c.width).field, c.field);
  }
}

TEST(ConvertFieldToUtf8, PrintsTheFieldLine) {
  EXPECT_EQ(Convert(u"EDI_DC40", 10, "TABNAM").console,
            "TABNAM:length=10, \"EDI_DC40  \", outLen=9, resultLen=8, strLen =8\n");
}

TEST(ConvertFieldToUtf8, ReportsAValueCutAtTheFieldEnd) {
  const std::string console = Convert(u"\u00C4\u00C4\u00C4", 5, "SDATA").console;
  EXPECT_EQ(console.rfind("Error converting SAP UC to UTF8 for fieldSDATA Error message: ", 0), 0u)
      << console;
  EXPECT_NE(console.find("\nSDATA:length=5, \"\u00C4\u00C4 \", outLen=7, resultLen=4, strLen =3\n"),
            std::string::npos)
      << console;
}

}  // namespace

}  // namespace idocharbor
