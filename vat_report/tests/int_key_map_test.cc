/*
 * Checks IntKeyMap: listing order, in-place update through SetAt, Lookup of an absent key,
 * GetCount and RemoveAll.
 */
#include "vat_report/int_key_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace taxtally {

namespace {

std::vector<std::pair<int, std::string>> Listed(const IntKeyMap<std::string>& map) {
  std::vector<std::pair<int, std::string>> out;
  map.ForEach([&](int key, const std::string& value) { out.emplace_back(key, value); });
  return out;
}

TEST(IntKeyMap, ListsSmallKeysNewestFirstAndUpdatesInPlace) {
  // VAT categories S, Z, S, E have keys 11, 12, 11, 7.
  IntKeyMap<std::string> map;
  map.SetAt(11, "S");
  map.SetAt(12, "Z");
  std::string s;
  ASSERT_TRUE(map.Lookup(11, &s));
  // SetAt on an existing key replaces its value without moving it. The count stays at three, and
  // 11 stays last in the listing.
  map.SetAt(11, s + "+S");
  map.SetAt(7, "E");
  EXPECT_EQ(Listed(map),
            (std::vector<std::pair<int, std::string>>{{7, "E"}, {12, "Z"}, {11, "S+S"}}));
  EXPECT_EQ(map.GetCount(), 3u);
  EXPECT_FALSE(map.Lookup(0, &s));
  map.RemoveAll();
  EXPECT_EQ(map.GetCount(), 0u);
  EXPECT_TRUE(Listed(map).empty());
}

TEST(IntKeyMap, ListsBucketByBucket) {
  IntKeyMap<std::string> map;
  for (int key : {16, 0, 33, 1, -1}) map.SetAt(key, std::to_string(key));
  // Buckets: 0 holds 0 and 1, 1 holds 16, 2 holds 33; -1 lands in bucket 0x0FFFFFFF % 17 = 15.
  EXPECT_EQ(Listed(map), (std::vector<std::pair<int, std::string>>{
                             {1, "1"}, {0, "0"}, {16, "16"}, {33, "33"}, {-1, "-1"}}));
}

}  // namespace

}  // namespace taxtally
