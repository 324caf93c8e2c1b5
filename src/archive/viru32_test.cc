/*
 * Tests the routines of viru32.h: exact little-endian layouts of integers and floats, exact round
 * trips including signed zero, infinity and NaN, short and long inputs to CV*, in-place character
 * replacement, the blank test of CSNull, and KeySort's order, stability, partial count and
 * refusals.
 */
#include "archive/viru32.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zefora {
namespace {

// Each value from 0 to 255 becomes one byte, so high bytes such as 0xFF can be written as numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(Viru32Test, IntegerLayouts) {
  struct Case16 {
    int16_t value;
    std::string bytes;
  };
  // Each pair shows the low byte first: 0x1234 is stored as 34 12.
  const Case16 cases16[] = {
      {0, Bytes({0, 0})},
      {1, Bytes({1, 0})},
      {-1, Bytes({0xFF, 0xFF})},
      {0x1234, Bytes({0x34, 0x12})},
      {32767, Bytes({0xFF, 0x7F})},
      {-32768, Bytes({0x00, 0x80})},
  };
  for (const auto& c : cases16) {
    EXPECT_EQ(MKI(c.value), c.bytes) << c.value;
    EXPECT_EQ(CVI(c.bytes), c.value) << c.value;
  }
  struct Case32 {
    int32_t value;
    std::string bytes;
  };
  const Case32 cases32[] = {
      {0, Bytes({0, 0, 0, 0})},
      {-2, Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {0x12345678, Bytes({0x78, 0x56, 0x34, 0x12})},
      {std::numeric_limits<int32_t>::min(), Bytes({0, 0, 0, 0x80})},
      {std::numeric_limits<int32_t>::max(), Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& c : cases32) {
    EXPECT_EQ(MKL(c.value), c.bytes) << c.value;
    EXPECT_EQ(CVL(c.bytes), c.value) << c.value;
  }
}

TEST(Viru32Test, FloatingPointLayouts) {
  EXPECT_EQ(MKS(1.0f), Bytes({0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(MKS(-2.5f), Bytes({0x00, 0x00, 0x20, 0xC0}));
  EXPECT_EQ(MKD(1.0), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(MKD(-0.1), Bytes({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF}));
  EXPECT_EQ(CVD(Bytes({0, 0, 0, 0, 0, 0x6A, 0xF8, 0x40})), 100000.0);
  EXPECT_EQ(CVS(Bytes({0x00, 0x00, 0xC8, 0x42})), 100.0f);
}

// Signbit is checked apart because -0.0 compares equal to 0.0.
TEST(Viru32Test, RoundTripsExactly) {
  for (double v : {0.0, -0.0, 0.1, -1234567.891, 1e-300, 1e300, std::numeric_limits<double>::denorm_min(),
                   std::numeric_limits<double>::infinity()}) {
    double back = CVD(MKD(v));
    EXPECT_EQ(std::signbit(back), std::signbit(v));
    EXPECT_EQ(back, v);
  }
  for (float v : {0.0f, 0.3f, -7.25f, 3.4e38f, 1e-45f}) {
    EXPECT_EQ(CVS(MKS(v)), v);
  }
  // NaN never equals itself, so the round trip is checked with isnan.
  EXPECT_TRUE(std::isnan(CVD(MKD(std::nan("")))));
  // A step of 97 samples the whole 16-bit range, both ends included.
  for (int v = -32768; v <= 32767; v += 97) {
    EXPECT_EQ(CVI(MKI(static_cast<int16_t>(v))), v);
  }
}

TEST(Viru32Test, ShortTextsReadOnlyTheirBytes) {
  // The view stops before the bytes that follow; nothing past it is read.
  const std::string record = Bytes({0x05, 0x01, 0x02, 0x03, 0x04, 0x7F, 0x7F, 0x7F, 0x7F});
  EXPECT_EQ(CVI(std::string_view(record).substr(0, 1)), 5);
  // Three bytes 05 01 02 give 0x020105; the byte 03 that follows lies outside the view.
  EXPECT_EQ(CVL(std::string_view(record).substr(0, 3)), 0x020105);
  EXPECT_EQ(CVI(""), 0);
  EXPECT_EQ(CVL(""), 0);
  EXPECT_EQ(CVS(""), 0.0f);
  EXPECT_EQ(CVD(""), 0.0);
  // Longer texts: only the first bytes count.
  EXPECT_EQ(CVI(record), 0x0105);
}

TEST(Viru32Test, ReplaceCharChangesTheTextInPlace) {
  // The length 9 keeps the embedded NULs that a plain literal would cut off.
  std::string text("C:\\A~B\0C\0", 9);
  ReplaceChar(&text, '\0', ' ');
  EXPECT_EQ(text, "C:\\A~B C ");
  ReplaceChar(&text, '~', ' ');
  EXPECT_EQ(text, "C:\\A B C ");
  // A character that does not occur leaves the text as it was.
  ReplaceChar(&text, 'Z', 'Y');
  EXPECT_EQ(text, "C:\\A B C ");
}

TEST(Viru32Test, CSNullTellsBlankTexts) {
  EXPECT_EQ(CSNull(""), -1);
  EXPECT_EQ(CSNull("    "), -1);
  EXPECT_EQ(CSNull(std::string(" \0 \0", 4)), -1);
  EXPECT_EQ(CSNull(" a "), 0);
  // A tab is not blank: only spaces and NULs count.
  EXPECT_EQ(CSNull("\t"), 0);
  EXPECT_EQ(CSNull(std::string("\0x", 2)), 0);
}

TEST(Viru32Test, KeySortOrdersRecordsByBytes) {
  // Four 6-byte records: a 2-byte key, then a payload.
  std::string block = "B1xxxx" "A2yyyy" "\xE0" "0zzzz" "A1wwww";
  const SortKey key[] = {{0, 2, SortKey::kText}};
  ASSERT_TRUE(KeySort(&block, 6, 4, key));
  // Bytes compare unsigned: 0xE0 comes after the letters.
  EXPECT_EQ(block, "A1wwww" "A2yyyy" "B1xxxx" "\xE0" "0zzzz");
}

TEST(Viru32Test, KeySortUsesLaterKeysAndKeepsEqualRecordsInOrder) {
  std::string block = "1b1" "0b2" "1a3" "0b4" "1a5";
  // Byte 1 decides first and byte 0 breaks ties: "0b2" and "0b4" come before "1b1", and "1a3"
  // before "1a5" because they are equal on both keys.
  const SortKey keys[] = {{1, 1, SortKey::kText}, {0, 1, SortKey::kText}};
  ASSERT_TRUE(KeySort(&block, 3, 5, keys));
  EXPECT_EQ(block, "1a3" "1a5" "0b2" "0b4" "1b1");
}

TEST(Viru32Test, KeySortSortsOnlyTheCountGiven) {
  std::string block = "c" "b" "a";
  const SortKey key[] = {{0, 1, SortKey::kText}};
  // Only the first two one-byte records are sorted, "cb" to "bc"; the third stays.
  ASSERT_TRUE(KeySort(&block, 1, 2, key));
  EXPECT_EQ(block, "bca");
}

TEST(Viru32Test, KeySortRefusesBadArguments) {
  std::string block = "bbaa";
  const std::string before = block;
  // Offset 1 with length 2 needs 3 bytes of a 2-byte record.
  const SortKey beyond[] = {{1, 2, SortKey::kText}};
  // Kind 7 is not kText.
  const SortKey kind[] = {{0, 1, 7}};
  const SortKey fine[] = {{0, 2, SortKey::kText}};
  EXPECT_FALSE(KeySort(&block, 2, 2, beyond));
  EXPECT_FALSE(KeySort(&block, 2, 2, kind));
  // Three 2-byte records need 6 bytes; the block has 4.
  EXPECT_FALSE(KeySort(&block, 2, 3, fine));  // block too short
  EXPECT_EQ(block, before);
  // A zero count passes the checks and answers true without moving anything.
  EXPECT_TRUE(KeySort(&block, 2, 0, fine));
  EXPECT_EQ(block, before);
}

}  // namespace
}  // namespace zefora
