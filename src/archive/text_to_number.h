// The one rule by which the program reads a number out of a text, and the
// rounding with which such a number fills an integer field.
#pragma once

#include <string_view>

namespace zefora {

// Reads the number at the start of `text`:
//  - blanks (space, tab, line feed) are skipped wherever they stand, so
//    " 1 2 3" is 123 and "- 1 . 5" is -1.5;
//  - then an optional sign, digits, an optional period with decimals and an
//    optional exponent ("e" or "E", optional sign, digits) are read up to the
//    first other character; a comma is such a character, so "1,5" is 1;
//  - an exponent letter not followed by digits is not part of the number
//    ("1e" is 1);
//  - a text that does not begin with a number gives 0 ("abc", "", "-", ".");
//  - a number beyond the range of a double gives 0.
double TextToNumber(std::string_view text);

// The integer nearest to `value`, halves going to the even neighbour
// (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Infinities and NaN come back unchanged.
double RoundHalfEven(double value);

}  // namespace zefora
