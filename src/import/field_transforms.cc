/*
 * Small text helpers that the importers apply to input fields before storing them. Trimming
 * removes spaces only. The padding helpers trim first and then blank-pad or cut to n characters.
 */
#include "import/field_transforms.h"

#include "archive/viru32.h"

namespace zefora {

namespace {

std::string_view TrimLeftBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// `text` blank-padded or cut to n characters.
std::string PadOrCut(std::string_view text, int n) {
  // A zero or negative n gives the empty text.
  if (n <= 0) return std::string();
  std::string out(text.substr(0, static_cast<size_t>(n)));
  out.resize(static_cast<size_t>(n), ' ');
  return out;
}

}  // namespace

std::string XFlag(std::string_view text) {
  return (text == "X" || text == "x") ? std::string("X") : std::string();
}

std::string ZeroPad(std::string_view text, int n) {
  // Example with n 3: " 5 " trims to "5", "000" plus "5" is "0005", and its last three characters
  // give "005".
  if (CSNull(text) != 0 || n <= 0) return std::string();
  std::string padded(static_cast<size_t>(n), '0');
  padded += TrimBlanks(text);
  return padded.substr(padded.size() - static_cast<size_t>(n));
}

std::string LeftJustified(std::string_view text, int n) { return PadOrCut(TrimLeftBlanks(text), n); }

std::string TrimmedTo(std::string_view text, int n) { return PadOrCut(TrimBlanks(text), n); }

std::string_view TrimBlanks(std::string_view text) { return TrimRightBlanks(TrimLeftBlanks(text)); }

std::string_view TrimRightBlanks(std::string_view text) {
  // A text of spaces only, or an empty text, gives the empty view.
  size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace zefora
