#include "audit_loader/kept_ids.h"

#include <cstdio>

namespace {

// The white space the data sources skip around a number.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr std::size_t kIdsPerList = 100;

// Closes one list: drops the white space at its end and then one final ",".
void AppendList(std::string list, std::string* conditions) {
  while (!list.empty() && IsSpace(list.back())) list.pop_back();
  if (!list.empty() && list.back() == ',') list.pop_back();
  *conditions += " AND \"MsgID\" NOT IN ( ";
  *conditions += list;
  *conditions += " )";
}

}  // namespace

bool ParseMessageId(std::string_view text, std::int32_t* id) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // One past the largest magnitude, so that -2147483648 fits and nothing can overflow.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return false;
  }
  if (!negative && magnitude == kLimit) return false;
  *id = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::string KeptIdConditions(std::span<const std::int32_t> ids) {
  std::string conditions;
  std::string list;
  std::size_t in_list = 0;
  for (std::int32_t id : ids) {
    char number[16];
    std::snprintf(number, sizeof number, "%d, ", static_cast<int>(id));
    list += number;
    if (++in_list == kIdsPerList) {
      AppendList(std::move(list), &conditions);
      list.clear();
      in_list = 0;
    }
  }
  if (in_list > 0) AppendList(std::move(list), &conditions);
  return conditions;
}
