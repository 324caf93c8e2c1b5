#include "archive/text_to_number.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace zefora {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The first character at or after `p` that is not a blank. Runs of spaces
// (a blank input field is all spaces) are passed eight bytes at a time.
const char* SkipBlanks(const char* p, const char* end) {
  constexpr uint64_t kEightSpaces = 0x2020202020202020u;
  while (end - p >= 8) {
    uint64_t eight;
    std::memcpy(&eight, p, 8);
    if (eight != kEightSpaces) break;
    p += 8;
  }
  while (p < end && IsBlank(*p)) ++p;
  return p;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the text's characters other than blanks.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) { SkipBlanks(); }
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Next() {
    ++pos_;
    SkipBlanks();
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  size_t pos_ = 0;
};

// Appends the digits at the scanner to *out; answers how many there were.
size_t TakeDigits(Scanner* in, std::string* out) {
  size_t n = 0;
  while (IsDigit(in->Peek())) {
    out->push_back(in->Peek());
    in->Next();
    ++n;
  }
  return n;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common forms of a number in an input field -- blanks, an optional
// sign, digits, an optional period and decimals, then the end of the text,
// only blanks, or a character that ends the number -- with at most 15
// significant digits: then the digits make an integer that a double holds
// exactly and one division by an exact power of ten gives the correctly
// rounded value, the value the general reading below gives. False for any
// other text, which the general reading takes.
bool ReadPlainNumber(std::string_view text, double* value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  p = SkipBlanks(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Leading zeros (before the period, and after it while the number is
  // still 0) are digits but not significant ones.
  uint64_t mantissa = 0;
  int digits = 0;
  int significant = 0;
  int decimals = 0;
  for (; p < end && *p == '0'; ++p) ++digits;
  for (; p < end && IsDigit(*p); ++p, ++digits, ++significant) {
    mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (p < end && *p == '.') {
    ++p;
    if (mantissa == 0) {
      for (; p < end && *p == '0'; ++p) ++digits, ++decimals;
    }
    for (; p < end && IsDigit(*p); ++p, ++digits, ++decimals, ++significant) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  // Past 15 significant digits the mantissa may not be exact (or may have
  // wrapped): the general reading takes the text.
  if (significant > 15) return false;
  if (p < end) {
    if (*p == 'e' || *p == 'E') return false;
    if (IsBlank(*p) && SkipBlanks(p, end) != end) return false;  // blanks inside a number
  }
  if (digits == 0 || mantissa == 0) {
    *value = 0;
    return true;
  }
  if (decimals > 22) return false;
  const double v = static_cast<double>(mantissa) / kExactPowersOfTen[decimals];
  *value = negative ? -v : v;
  return true;
}

// The general reading of TextToNumber, for the texts ReadPlainNumber does
// not take. Kept out of line: the common path then needs no frame for its
// texts.
[[gnu::noinline]] double ReadGeneralNumber(std::string_view text) {
  Scanner in(text);
  std::string number;  // the number without blanks, in from_chars form
  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Next();
  }
  size_t digits = TakeDigits(&in, &number);
  if (in.Peek() == '.') {
    number.push_back('.');
    in.Next();
    digits += TakeDigits(&in, &number);
  }
  if (digits == 0) return 0;

  if (in.Peek() == 'e' || in.Peek() == 'E') {
    std::string exponent = "e";
    in.Next();
    if (in.Peek() == '+' || in.Peek() == '-') {
      exponent.push_back(in.Peek());
      in.Next();
    }
    // The number ends here either way; without digits the letter is not
    // part of it.
    if (TakeDigits(&in, &exponent) > 0) number += exponent;
  }

  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                   std::chars_format::general);
  if (ec != std::errc() || !std::isfinite(value) || value == 0) return 0;
  return negative ? -value : value;
}

}  // namespace

double TextToNumber(std::string_view text) {
  double plain = 0;
  if (ReadPlainNumber(text, &plain)) return plain;
  return ReadGeneralNumber(text);
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double floor = std::floor(value);
  double diff = value - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace zefora
