/*
 * Checks the two helpers behind keeping listed messages. ParseMessageId accepts only an optional
 * sign and decimal digits, with white space around them, inside the signed 32-bit range.
 * StaleMessageConditions sorts and de-duplicates the kept IDs and cuts them into runs of at most
 * 1000. Each run becomes one SQL condition suffix, whose MsgID bounds stop at the next run's first
 * ID. Kept and Ids build the expected strings and the inputs.
 */
#include "audit_loader/kept_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace msgcatalog {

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
    // Seeded with -99 so that a success which never wrote the output fails the check; on refusal
    // the value is left unchecked.
    std::int32_t id = -99;
    EXPECT_EQ(ParseMessageId(c.text, &id), c.ok);
    if (c.ok) {
      EXPECT_EQ(id, c.id);
    }
  }
}

// " AND \"MsgID\" NOT IN ( from, ..., to )"
std::string Kept(int from, int to) {
  std::string list;
  // Kept(1, 3) yields " AND \"MsgID\" NOT IN ( 1, 2, 3 )": the separator comes only before the
  // second and later IDs.
  for (int i = from; i <= to; ++i) list += (i > from ? ", " : "") + std::to_string(i);
  return " AND \"MsgID\" NOT IN ( " + list + " )";
}

std::vector<std::int32_t> Ids(int from, int to) {
  std::vector<std::int32_t> ids;
  for (int i = from; i <= to; ++i) ids.push_back(i);
  return ids;
}

TEST(StaleMessageConditions, OneBoundedRunOfKeptIdsPerStatement) {
  using Conditions = std::vector<std::string>;
  // No kept IDs still give one condition, the empty string, not an empty list.
  EXPECT_EQ(StaleMessageConditions({}), Conditions{""});
  // Sorted, each ID once.
  const std::vector<std::int32_t> few = {12, 5, -7, 5};
  EXPECT_EQ(StaleMessageConditions(few), Conditions{" AND \"MsgID\" NOT IN ( -7, 5, 12 )"});
  EXPECT_EQ(StaleMessageConditions(Ids(1, 1000)), Conditions{Kept(1, 1000)});
  EXPECT_EQ(StaleMessageConditions(Ids(1, 1001)),
            (Conditions{" AND \"MsgID\" < 1001" + Kept(1, 1000),
                        " AND \"MsgID\" >= 1001" + Kept(1001, 1001)}));
  // Descending input; each range ends where the next run begins.
  std::vector<std::int32_t> many = Ids(1, 2500);
  std::reverse(many.begin(), many.end());
  // Once sorted, 2500 IDs make the runs 1-1000, 1001-2000 and 2001-2500; only the middle run is
  // bounded on both sides.
  EXPECT_EQ(StaleMessageConditions(many),
            (Conditions{" AND \"MsgID\" < 1001" + Kept(1, 1000),
                        " AND \"MsgID\" >= 1001 AND \"MsgID\" < 2001" + Kept(1001, 2000),
                        " AND \"MsgID\" >= 2001" + Kept(2001, 2500)}));
  const std::vector<std::int32_t> extremes = {INT32_MAX, INT32_MIN, 0};
  EXPECT_EQ(StaleMessageConditions(extremes),
            Conditions{" AND \"MsgID\" NOT IN ( -2147483648, 0, 2147483647 )"});
}

}  // namespace

}  // namespace msgcatalog
