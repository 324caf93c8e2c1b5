#include "archive/text_to_number.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(TextToNumberTest, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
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
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_FALSE(std::signbit(TextToNumber("-0")));
}

TEST(TextToNumberTest, RoundsHalvesToEven) {
  struct Case {
    double value;
    double rounded;
  };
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
  EXPECT_EQ(RoundHalfEven(TextToNumber("1.05e1")), 10);  // 10.5
}

}  // namespace
}  // namespace zefora
