// The message IDs a component keeps, and the conditions of the statements that remove the
// stored messages of a component the definition file no longer lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace msgcatalog {

// Reads a message ID: white space around it, an optional sign and decimal digits whose value
// fits in 32 bits. Anything else (trailing characters, exponents, hexadecimal, no digits) is
// refused, because the data source might read such a text as a number other than the one kept,
// and the removal would then delete the message that was just stored.
bool ParseMessageId(std::string_view text, std::int32_t* id);

// How many kept IDs one removal statement lists at most.
constexpr std::size_t kKeptIdsPerRemoval = 1000;

// The conditions that, each following the removal statement's key comparisons, together
// delete every stored message whose ID is not in `ids`. The distinct IDs in ascending order are
// cut into runs of up to kKeptIdsPerRemoval; each run's condition covers the IDs from its first
// up to the next run's first (the first run from below, the last run without end) and lists the
// run's IDs as kept:
//   " AND \"MsgID\" >= 1001 AND \"MsgID\" < 2001 AND \"MsgID\" NOT IN ( 1001, 1002, ... )"
// So the removal scales to any number of messages: no statement nests or lists more than one
// run, and together the ranges cover every value exactly once. With no IDs, one empty condition:
// every stored message of the component goes.
std::vector<std::string> StaleMessageConditions(std::span<const std::int32_t> ids);

}  // namespace msgcatalog
