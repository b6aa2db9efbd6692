// Date, time and amount texts brought into their report form in place.
#pragma once

#include <string>

namespace taxtally {

// YYMMDD becomes DD/MM/YY. A text whose third character is "/" stays as it is; an eight-digit
// date (YYYYMMDD) first loses its century. Otherwise the result is the two characters from the
// fifth, "/", the two from the third, "/", the two from the first; a part that begins past the
// end of the text is empty (so 2401 becomes "/01/24" and the empty text "//").
void FormatDate(std::string* text);

// HHMM becomes HH:MM, longer texts HH:MM:SS: two characters from the first, third (and fifth)
// position, each filled with blanks on the right to two characters.
void FormatTime(std::string* text);

// Today's local date as DD/MM/YY, the date the report headers show, from the programs' clock.
std::string TodayDate();

// Makes `decimals` digits follow the first ".", appending zeros, or appends "." and `decimals`
// zeros when there is no "."; more digits stay. The mark is always ".". Returns 1.
int PadDecimals(std::string* text, int decimals);

}  // namespace taxtally
