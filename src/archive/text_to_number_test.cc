/*
 * Pins down TextToNumber and RoundHalfEven with a table of texts and the values they read to, a
 * table of halves and near-halves, the two chained as an integer field uses them, and a seeded
 * random comparison requiring the shortcut and the general reading to give the very same double
 * and sign.
 */
#include "archive/text_to_number.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(TextToNumberTest, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // In "1 e 2", "12        3" and "1.5        e2" more text follows a blank after the digits, so
  // the shortcut declines and the general reading joins the pieces; "00000000001234567" has only 7
  // significant digits, so the shortcut keeps it.
  const Case cases[] = {
      {"123", 123},
      {" 1 2 3", 123},
      {"\t12\n3 ", 123},
      {"-1.5e2", -150},
      {"- 1 . 5", -1.5},
      {"1 e 2", 100},
      {"2E-1", 0.2},
      {"+3e+2", 300},
      {"1,5", 1},
      {"1.234,56", 1.234},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {".", 0},
      {"+.5", 0.5},
      {"-.25", -0.25},
      {"5.", 5},
      {"1e", 1},
      {"1e+", 1},
      {"1ex", 1},
      {"12abc", 12},
      {"0012", 12},
      {"+-1", 0},
      {"1.2.3", 1.2},
      {"e5", 0},
      {"1e999", 0},
      {"-0", 0},
      {"00000000001234567", 1234567},
      // Long runs of blanks (passed eight at a time), before, inside and
      // after the number.
      {"                ", 0},
      {"        12", 12},
      {"                -3.5", -3.5},
      {"        \t 7", 7},
      {"12                ", 12},
      {"12        3", 123},
      {"        1         5", 15},
      {"1.5        e2", 150},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
  }
  // The shortcut answers 0 for a zero mantissa without applying the sign, so "-0" comes back as
  // positive zero.
  EXPECT_FALSE(std::signbit(TextToNumber("-0")));
}

TEST(TextToNumberTest, RoundsHalvesToEven) {
  struct Case {
    double value;
    double rounded;
  };
  // 1e15 + 0.5 is held exactly, so its fraction is exactly 0.5 and the even floor 1e15 wins; 2^52
  // + 1 is already whole and returns unchanged.
  const Case cases[] = {
      {2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.5, 0},      {1.5, 2},
      {-0.5, 0},  {2.4999, 2}, {2.5001, 3}, {-1.2, -1}, {-1.7, -2},  {7, 7},
      {0, 0},     {1e15 + 0.5, 1e15}, {4503599627370497.0, 4503599627370497.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  }
  EXPECT_TRUE(std::isinf(RoundHalfEven(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::nan(""))));
}

TEST(TextToNumberTest, IntegerFieldsRoundTheTextsValue) {
  EXPECT_EQ(RoundHalfEven(TextToNumber(" 2.5")), 2);
  EXPECT_EQ(RoundHalfEven(TextToNumber("3,5")), 3);  // the comma ends the number
  EXPECT_EQ(RoundHalfEven(TextToNumber("-2.5")), -2);
  // The general reading gives exactly 10.5, a true half, so the even 10 wins.
  EXPECT_EQ(RoundHalfEven(TextToNumber("1.05e1")), 10);  // 10.5
}

}  // namespace
}  // namespace zefora

namespace zefora {
namespace {

// Plain numbers are read by a shortcut; a blank inside the digits or an
// exponent of 0 sends the same number through the general reading, which
// must give the very same double.
TEST(TextToNumberTest, PlainNumbersReadAsTheGeneralReadingReadsThem) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> count(1, 20), decimals(0, 25), digit(0, 9), coin(0, 3);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (coin(rng) == 0) text += coin(rng) % 2 == 0 ? "-" : "+";
    const bool small = coin(rng) == 0;  // 0.000...ddd: many decimals, few digits
    const int whole = small ? 1 : count(rng);
    for (int d = 0; d < whole; ++d) text += small ? '0' : static_cast<char>('0' + digit(rng));
    if (small || coin(rng) != 0) {
      text += '.';
      const int n = decimals(rng);
      const int zeros = small ? n - coin(rng) - 1 : 0;
      for (int d = 0; d < n; ++d) text += d < zeros ? '0' : static_cast<char>('0' + digit(rng));
    }
    const std::string padded = "  " + text + (coin(rng) == 0 ? "   " : coin(rng) == 1 ? ",5" : "");
    // The exponent letter makes the shortcut decline, so the expected value comes from the general
    // reading.
    const std::string with_exponent = text + "e0";
    SCOPED_TRACE(padded);
    const double expected = TextToNumber(with_exponent);
    EXPECT_EQ(TextToNumber(padded), expected);
    EXPECT_EQ(std::signbit(TextToNumber(padded)), std::signbit(expected));
    const size_t first_digit = text.find_first_of("0123456789");
    // The blank goes after the first digit only when more text follows, so the shortcut sees a
    // blank inside the number and declines; a blank at the very end would still read as plain.
    if (first_digit + 1 < text.size()) {
      std::string spaced = text;
      spaced.insert(first_digit + 1, " ");
      EXPECT_EQ(TextToNumber(spaced), expected) << spaced;
    }
  }
}

}  // namespace
}  // namespace zefora
