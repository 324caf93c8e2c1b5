// The transformations that the importers apply to an input field before
// they store it, shared with the import run.
//
// Inputs are texts as read from an input area (NULs already read as
// blanks). "Blank" means the space character: trimming removes spaces only.
#pragma once

#include <string>
#include <string_view>

namespace zefora {

// "X" when the text upper-cased equals "X", otherwise the empty text.
std::string XFlag(std::string_view text);

// The empty text when the text is blank (CSNull: empty, or only spaces and
// NULs); otherwise the text trimmed on both sides, preceded by n zeros and
// cut to its rightmost n characters ("5" -> "005", "1234" -> "234" for n 3).
std::string ZeroPad(std::string_view text, int n);

// Leading blanks removed, then blank-padded or cut to n characters.
std::string LeftJustified(std::string_view text, int n);

// Blanks removed on both sides, then blank-padded or cut to n characters.
std::string TrimmedTo(std::string_view text, int n);

// The text without blanks on either side / on the right.
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimRightBlanks(std::string_view text);

}  // namespace zefora
