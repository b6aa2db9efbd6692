#include "audit_loader/kept_ids.h"

#include <algorithm>

namespace msgcatalog {

namespace {

// The white space the data sources skip around a number.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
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

std::vector<std::string> StaleMessageConditions(std::span<const std::int32_t> ids) {
  std::vector<std::int32_t> kept(ids.begin(), ids.end());
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.empty()) return {std::string()};

  std::vector<std::string> conditions;
  for (std::size_t first = 0; first < kept.size(); first += kKeptIdsPerRemoval) {
    const std::size_t end = std::min(first + kKeptIdsPerRemoval, kept.size());
    std::string condition;
    // Open below for the first run and above for the last, so that stored IDs below the
    // smallest or above the largest kept one are covered too.
    if (first > 0) condition += " AND \"MsgID\" >= " + std::to_string(kept[first]);
    if (end < kept.size()) condition += " AND \"MsgID\" < " + std::to_string(kept[end]);
    condition += " AND \"MsgID\" NOT IN ( ";
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) condition += ", ";
      condition += std::to_string(kept[i]);
    }
    condition += " )";
    conditions.push_back(std::move(condition));
  }
  return conditions;
}

}  // namespace msgcatalog
