#include "archive/text_to_number.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace zefora {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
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

}  // namespace

double TextToNumber(std::string_view text) {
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

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double floor = std::floor(value);
  double diff = value - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace zefora
