#include "archive/double_field.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace zefora {

namespace {

// The value with 15 significant digits: 15 digit characters and the decimal
// exponent of the first. False for infinities and NaN.
bool FifteenDigits(double value, char digits[15], int* exponent) {
  char text[40];
  auto [end, ec] = std::to_chars(text, text + sizeof(text), std::fabs(value), std::chars_format::scientific, 14);
  if (ec != std::errc()) return false;
  // d.ddddddddddddddde[+-]xx
  if (end - text < 18 || text[1] != '.' || text[16] != 'e') return false;
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, 14);
  int exp = 0;
  std::from_chars(text + 17 + (text[17] == '+' ? 1 : 0), end, exp);
  *exponent = exp;
  return true;
}

// True when `value` is the double nearest to a decimal number with at most
// two decimals and at most 13 significant digits (|value| < 1e11): such a
// value is written with 15 significant digits as that decimal, which both
// rules below leave as it is. Every amount read from an input line with
// whole cents is one; the test costs no conversion to text.
bool IsPlainCents(double value) {
  if (!(std::fabs(value) < 1e11)) return false;
  return std::nearbyint(value * 100) / 100 == value;
}

// True for a whole number below 1e15: written with 15 significant digits it
// has no period, and it is a decimal with no decimals.
bool IsPlainWhole(double value) { return std::fabs(value) < 1e15 && std::trunc(value) == value; }

}  // namespace

bool IsPlainAmount(double value) { return IsPlainWhole(value) || IsPlainCents(value); }

double LimitToEightDecimals(double value) {
  if (!std::isfinite(value) || value == 0) return value;
  if (IsPlainWhole(value) || IsPlainCents(value)) return value;
  char digits[16];
  int exponent = 0;
  if (!FifteenDigits(value, digits, &exponent)) return value;
  // Digits kept: those before the ninth decimal.
  int keep = exponent + 1 + 8;
  if (keep > 15) keep = 15;
  bool negative = std::signbit(value);
  if (keep < 0) return negative ? -0.0 : 0.0;
  // Round half away from zero at digit `keep`.
  bool round_up = keep < 15 && digits[keep] >= '5';
  char text[48];
  char* out = text;
  if (negative) *out++ = '-';
  int scale = exponent + 1 - keep;  // value = 0.digits[0..keep) * 10^(exponent+1)
  if (keep == 0) {
    // Nothing kept: 0, or one unit of the last kept place when rounding up.
    if (!round_up) return negative ? -0.0 : 0.0;
    *out++ = '1';
  } else {
    std::memcpy(out, digits, static_cast<size_t>(keep));
    if (round_up) {
      int i = keep - 1;
      while (i >= 0 && out[i] == '9') out[i--] = '0';
      if (i >= 0) {
        ++out[i];
      } else {
        std::memmove(out + 1, out, static_cast<size_t>(keep));
        out[0] = '1';
        ++keep;
      }
    }
    out += keep;
  }
  *out++ = 'e';
  auto [end, ec] = std::to_chars(out, text + sizeof(text), scale);
  if (ec != std::errc()) return value;
  double result = 0;
  std::from_chars(text, end, result);
  return result;
}

double RoundToFieldDecimals(double value, int iDec) {
  if (!std::isfinite(value)) return value;
  // The two forms of nearly every stored amount, answered without the
  // conversion to text that the general rule below makes.
  if (IsPlainWhole(value)) return value;
  if (iDec == 3 && IsPlainCents(value)) return value;
  char digits[16];
  int exponent = 0;
  if (!FifteenDigits(value, digits, &exponent)) return value;
  // Written with 15 significant digits, the value shows a period when it has
  // a fractional part there or when it needs the exponent form below 1e-4 or
  // from 1e15 on with more than one significant digit.
  int significant = 15;
  while (significant > 1 && digits[significant - 1] == '0') --significant;
  bool has_period;
  if (exponent < -4 || exponent >= 15) {
    has_period = significant > 1;
  } else {
    has_period = significant > exponent + 1;
  }
  if (!has_period) return value;
  double sign = std::signbit(value) ? -1.0 : 1.0;
  double magnitude = std::fabs(value);
  if (iDec <= 0) return sign * std::floor(magnitude);
  double p = std::pow(10.0, iDec - 1);
  return sign * std::floor(magnitude * p + 0.1) / p;
}

}  // namespace zefora
