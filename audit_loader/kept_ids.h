// The message IDs a component keeps, and the conditions of the statement that removes the
// stored messages of a component the definition file no longer lists.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Reads a message ID: white space around it, an optional sign and decimal digits whose value
// fits in 32 bits. Anything else (trailing characters, exponents, hexadecimal, no digits) is
// refused, because the data source might read such a text as a number other than the one kept,
// and the removal would then delete the message that was just stored.
bool ParseMessageId(std::string_view text, std::int32_t* id);

// The kept-ID conditions for `ids` in order: for each run of up to 100 IDs,
// " AND \"MsgID\" NOT IN ( a, b, c )". Empty when there are no IDs.
std::string KeptIdConditions(std::span<const std::int32_t> ids);
