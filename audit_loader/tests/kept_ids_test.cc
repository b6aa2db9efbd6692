#include "audit_loader/kept_ids.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ParseMessageId, TakesOnlyPlainSigned32BitNumbers) {
  const struct {
    const char* text;
    bool ok;
    std::int32_t id;
  } kCases[] = {
      {"12", true, 12},
      {"-5", true, -5},
      {"+7", true, 7},
      {"007", true, 7},
      {" \t\n12\r\n ", true, 12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"00000000000000000000042", true, 42},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"12abc", false, 0},
      {"1e3", false, 0},
      {"12.0", false, 0},
      {"0x10", false, 0},
      {"1 2", false, 0},
      {"--1", false, 0},
      {"+", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"\xEF\xBC\x91", false, 0},  // a full-width digit
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::int32_t id = -99;
    EXPECT_EQ(ParseMessageId(c.text, &id), c.ok);
    if (c.ok) {
      EXPECT_EQ(id, c.id);
    }
  }
}

std::string List(int from, int to) {
  std::string list;
  for (int i = from; i <= to; ++i) list += (i > from ? ", " : "") + std::to_string(i);
  return " AND \"MsgID\" NOT IN ( " + list + " )";
}

TEST(KeptIdConditions, OneListPerHundredIds) {
  const auto ids = [](int count) {
    std::vector<std::int32_t> v;
    for (int i = 1; i <= count; ++i) v.push_back(i);
    return v;
  };
  EXPECT_EQ(KeptIdConditions({}), "");
  const std::vector<std::int32_t> three = {5, -7, 12};
  EXPECT_EQ(KeptIdConditions(three), " AND \"MsgID\" NOT IN ( 5, -7, 12 )");
  EXPECT_EQ(KeptIdConditions(ids(100)), List(1, 100));
  EXPECT_EQ(KeptIdConditions(ids(101)), List(1, 100) + " AND \"MsgID\" NOT IN ( 101 )");
  EXPECT_EQ(KeptIdConditions(ids(250)), List(1, 100) + List(101, 200) + List(201, 250));
  const std::vector<std::int32_t> extremes = {INT32_MIN, INT32_MAX, 0};
  EXPECT_EQ(KeptIdConditions(extremes), " AND \"MsgID\" NOT IN ( -2147483648, 2147483647, 0 )");
}

}  // namespace
