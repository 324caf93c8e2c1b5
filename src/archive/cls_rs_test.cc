#include "archive/cls_rs.h"

#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "archive/double_field.h"
#include "archive/viru32.h"

namespace zefora {
namespace {

using namespace std::string_literals;

constexpr int16_t kLen = 40;
constexpr int16_t kTable = 26;

// Allowed values per combo field; records every call.
class FakeComboCheck : public ComboValueCheck {
 public:
  std::string_view CheckComboValue(int16_t table, int16_t ip, int16_t length, std::string_view value) override {
    calls.push_back({table, ip, length, std::string(value)});
    auto found = allowed.find(ip);
    if (found == allowed.end()) return value;
    for (const std::string& v : found->second) {
      if (v == value) return value;
    }
    return found->second.front();
  }
  struct Call {
    int16_t table;
    int16_t ip;
    int16_t length;
    std::string value;
  };
  std::map<int16_t, std::vector<std::string>> allowed;
  std::vector<Call> calls;
};

// A record of kLen bytes, two buffers, with a guard region after the block
// so that writes outside the record would show.
class ClsRsTest : public ::testing::Test {
 protected:
  ClsRsTest() : block_(2 * kLen + kGuard, '\0') {
    std::memset(block_.data() + 2 * kLen, 'G', kGuard);
    rs_.Init(block_.data(), kLen, kTable, 30, 0, 2, &combo_);
  }

  // Record bytes of buffer 1.
  std::string Bytes(int position, int length) const { return block_.substr(position - 1, length); }
  // Fills bytes of buffer 1 directly (as a record read from the archive would).
  void Put(int position, const std::string& bytes) { std::memcpy(block_.data() + position - 1, bytes.data(), bytes.size()); }
  static int Prg(int position) { return 2 * (position - 1); }

  static constexpr size_t kGuard = 16;
  std::string block_;
  FakeComboCheck combo_;
  ClsRs rs_;
};

TEST_F(ClsRsTest, CreationState) {
  EXPECT_EQ(rs_.NumBuffer(), 1);
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(rs_.LenBuffer(), 0);
  EXPECT_EQ(rs_.BtrRecIdx(), "\0\0\0\0"s);
  EXPECT_EQ(rs_.KeyPadre(), "");
  EXPECT_EQ(rs_.Numcampi(), 30);
  EXPECT_EQ(rs_.NumTabella(), kTable);
  EXPECT_EQ(rs_.CampoString(0, kLen), std::string(kLen, ' '));  // NULs read as blanks
}

TEST_F(ClsRsTest, TextWriteOnlyWhenTheFieldTextChanges) {
  struct Case {
    const char* name;
    std::string before;  // bytes at position 5, 6 characters
    std::string value;
    std::string after;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"blank over NULs stores nothing", "\0\0\0\0\0\0"s, "", "\0\0\0\0\0\0"s, false},
      {"spaces over NULs store nothing", "\0\0\0\0\0\0"s, "   ", "\0\0\0\0\0\0"s, false},
      {"text over NULs is padded with spaces", "\0\0\0\0\0\0"s, "AB", "AB    ", true},
      {"equal text", "AB    ", "AB", "AB    ", false},
      {"equal text over NUL padding", "AB\0\0\0\0"s, "AB", "AB\0\0\0\0"s, false},
      {"comparison is case-sensitive", "AB    ", "ab", "ab    ", true},
      {"longer text is cut", "      ", "ABCDEFGHIJ", "ABCDEF", true},
      {"NUL in the value is stored as a space", "      ", "A\0B"s, "A B   ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(5, c.before);
    rs_.AreaUpd(false);
    rs_.CampoString(Prg(5), 6, false, c.value);
    EXPECT_EQ(Bytes(5, 6), c.after);
    EXPECT_EQ(rs_.AreaUpd(), c.changed);
    EXPECT_EQ(Bytes(4, 1), "\0"s);   // neighbours untouched
    EXPECT_EQ(Bytes(11, 1), "\0"s);
  }
}

TEST_F(ClsRsTest, SixteenCharacterFieldKeepsTheFirstSixteenOfTwenty) {
  rs_.CampoString(Prg(1), 16, false, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(Bytes(1, 17), "ABCDEFGHIJKLMNOP\0"s);
}

TEST_F(ClsRsTest, NoWriteZeroBlanksZeroNumbersOnlyForNumericText) {
  struct Case {
    std::string value;
    bool num_ascii;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"0", true, "     "},    {"000", true, "     "}, {"0.00", true, "     "}, {"", true, "     "},
      {"ABC", true, "     "},  {" 0 ", true, "     "}, {"12", true, "12   "},  {"0.5", true, "0.5  "},
      {"0", false, "0    "},   {"000", false, "000  "}, {"ABC", false, "ABC  "},
  };
  rs_.NoWriteZero(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + (c.num_ascii ? " numeric" : " text"));
    Put(1, "XXXXX");
    rs_.CampoString(Prg(1), 5, c.num_ascii, c.value);
    EXPECT_EQ(Bytes(1, 5), c.stored);
  }
  // Without NoWriteZero the numeric flag changes nothing.
  rs_.NoWriteZero(false);
  rs_.CampoString(Prg(1), 5, true, "000");
  EXPECT_EQ(Bytes(1, 5), "000  ");
}

TEST_F(ClsRsTest, UpperCasingAppliesToTextReadsOnly) {
  rs_.CampoString(Prg(1), 8, false, "abc\xE0\x9C\x9A xy");  // à œ š
  rs_.UcaseString(true);
  EXPECT_EQ(rs_.CampoString(Prg(1), 8), "ABC\xC0\x8C\x8A X");
  std::string out;
  rs_.ReadCampoString(Prg(1), 8, &out);
  EXPECT_EQ(out, "ABC\xC0\x8C\x8A X");
  EXPECT_EQ(Bytes(1, 8), "abc\xE0\x9C\x9A x");  // stored as written
  EXPECT_EQ(rs_.GetDato(Prg(1), 1, 8), "abc\xE0\x9C\x9A x");
  rs_.UcaseString(false);
  EXPECT_EQ(rs_.CampoString(Prg(1), 8), "abc\xE0\x9C\x9A x");
}

TEST_F(ClsRsTest, IntegerFieldsAreLittleEndianAndWrittenWhenDifferent) {
  rs_.CampoInteger(Prg(3), int16_t{-2});
  EXPECT_EQ(Bytes(3, 2), "\xFE\xFF");
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.CampoInteger(Prg(3)), -2);
  rs_.AreaUpd(false);
  rs_.CampoInteger(Prg(3), int16_t{-2});
  EXPECT_FALSE(rs_.AreaUpd());
  rs_.CampoInteger(Prg(3), int16_t{0x0102});
  EXPECT_EQ(Bytes(3, 2), "\x02\x01");
  EXPECT_TRUE(rs_.AreaUpd());
  // 0 over a never-written field: the NULs already hold 0.
  rs_.AreaUpd(false);
  rs_.CampoInteger(Prg(20), int16_t{0});
  EXPECT_FALSE(rs_.AreaUpd());
}

TEST_F(ClsRsTest, DoubleReadRoundsToTheFieldDecimals) {
  struct Case {
    double stored;
    int dec;
    bool all;
    double read;
  };
  const std::vector<Case> cases = {
      {12.3456, 3, false, 12.34},  {-12.3456, 3, false, -12.34}, {12.3456, 3, true, 12.3456},
      {12.349, 3, false, 12.35},   {12.3456, 0, false, 12.0},    {-12.8, 1, false, -12.0},
      {-12.9, 1, false, -13.0},    // Int(|v| * p + 0.1): 12.9 + 0.1 reaches 13
      {12.0, 3, false, 12.0},      {12.85, 2, false, 12.8},
      {0.123456789123, 0, true, 0.123456789123},  // bAllDecimali: as stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Put(9, MKD(c.stored));
    EXPECT_DOUBLE_EQ(rs_.CampoDouble(Prg(9), c.dec, c.all), c.read);
  }
}

TEST_F(ClsRsTest, DoubleWriteComparesRoundedCurrentWithNewValue) {
  Put(9, MKD(12.34));
  rs_.CampoDouble(Prg(9), 3, false, 12.34);
  EXPECT_FALSE(rs_.AreaUpd());
  rs_.CampoDouble(Prg(9), 3, false, 12.340000001);  // equal at 8 decimals
  EXPECT_FALSE(rs_.AreaUpd());
  rs_.CampoDouble(Prg(9), 3, false, 12.341);  // differs: stored unrounded
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(Bytes(9, 8), MKD(12.341));
  EXPECT_DOUBLE_EQ(rs_.CampoDouble(Prg(9), 3, false), 12.34);
  // The rounded current value (12.34) equals the new one: nothing is written,
  // although the stored bytes hold 12.341.
  rs_.AreaUpd(false);
  rs_.CampoDouble(Prg(9), 3, false, 12.34);
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(Bytes(9, 8), MKD(12.341));
}

// The write on every pair of stored and new values, with every decimals
// and bAllDecimali: it writes exactly when the value read with the same
// arguments differs at 8 decimals from the new one, and then stores the new
// value's bytes unrounded. The values: whole numbers, whole cents, both
// beside their limits (1e15, 1e11), more decimals than the field, halves,
// signed zeros, the 8-decimal limit, infinities and NaN.
TEST_F(ClsRsTest, DoubleWriteOnEveryPairOfValues) {
  const double values[] = {0.0,
                           -0.0,
                           1500.0,
                           -1500.0,
                           4427.85,
                           -4427.85,
                           12.345,
                           12.34,
                           12.340000001,
                           0.125,
                           2.675,
                           0.1 + 0.2,
                           1e-9,
                           5e-9,
                           0.123456785,
                           99999999999.99,
                           100000000000.01,
                           123456789012.5,
                           999999999999999.0,
                           1e15,
                           1e15 + 2,
                           1.0 / 3,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (int dec : {0, 1, 2, 3, 4}) {
    for (bool all : {false, true}) {
      for (double stored : values) {
        for (double next : values) {
          SCOPED_TRACE(::testing::Message() << "stored " << stored << " new " << next << " iDec " << dec
                                            << (all ? " all decimals" : ""));
          Put(9, MKD(stored));
          rs_.AreaUpd(false);
          const bool differs =
              LimitToEightDecimals(rs_.CampoDouble(Prg(9), dec, all)) != LimitToEightDecimals(next);
          rs_.CampoDouble(Prg(9), dec, all, next);
          EXPECT_EQ(rs_.AreaUpd(), differs);
          EXPECT_EQ(Bytes(9, 8), MKD(differs ? next : stored));
        }
      }
    }
  }
}

// The read image stands for the record whose position the area holds, in
// the buffer it was kept for: any other record or buffer has none, so that
// changes are never measured against another record's bytes.
TEST(ClsRsReadImageTest, ShownOnlyForItsRecordAndBuffer) {
  std::string block(3 * kLen, '\0');
  ClsRs rs;
  rs.Init(block.data(), kLen, kTable, 30, 0, 2);
  EXPECT_TRUE(rs.ReadImage().empty());  // not bound: never kept
  rs.KeepReadImage(std::string(kLen, 'a'), "P001");
  EXPECT_TRUE(rs.ReadImage().empty());

  rs.BindReadImage(block.data() + 2 * kLen);
  const std::string record(kLen, 'r');
  rs.BtrRecIdx("P001");
  rs.KeepReadImage(record, "P001");
  EXPECT_EQ(rs.ReadImage(), record);
  EXPECT_EQ(block.substr(0, 2 * kLen), std::string(2 * kLen, '\0'));  // the buffers are untouched

  rs.BtrRecIdx("P002");  // another record in the area
  EXPECT_TRUE(rs.ReadImage().empty());
  rs.BtrRecIdx("P001");
  rs.NumBuffer(2);
  EXPECT_TRUE(rs.ReadImage().empty());
  rs.NumBuffer(1);
  EXPECT_EQ(rs.ReadImage(), record);

  rs.KeepReadImage(std::string(kLen - 1, 's'), "P001");  // not a whole record
  EXPECT_TRUE(rs.ReadImage().empty());
  rs.KeepReadImage(record, "P001");
  rs.DropReadImage();
  EXPECT_TRUE(rs.ReadImage().empty());
}

TEST(DoubleFieldTest, EightDecimalLimit) {
  struct Case {
    double in;
    double out;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0},
      {12.34, 12.34},
      {0.123456785, 0.12345679},  // half away from zero at the 8th decimal
      {-0.123456785, -0.12345679},
      {0.123456784, 0.12345678},
      {0.1 + 0.2, 0.3},           // taken at 15 significant digits
      {1e-9, 0.0},
      {5e-9, 1e-8},
      {99999999.999999999, 100000000.0},
      {0.999999995, 1.0},
      {123456789012.5, 123456789012.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(LimitToEightDecimals(c.in), c.out);
  }
}

// Amounts in whole cents and whole numbers are answered without a
// conversion to text: they are what both rules leave as they are; values
// just beside them still take the rules.
TEST(DoubleFieldTest, WholeCentsAndWholeNumbersStayAsTheyAre) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int64_t> cents(-9999999999999, 9999999999999);
  for (int i = 0; i < 20000; ++i) {
    const double v = static_cast<double>(cents(rng)) / 100;
    SCOPED_TRACE(v);
    EXPECT_EQ(LimitToEightDecimals(v), v);
    EXPECT_EQ(RoundToFieldDecimals(v, 3), v);
    const double whole = std::trunc(v) * 1000;
    EXPECT_EQ(LimitToEightDecimals(whole), whole);
    EXPECT_EQ(RoundToFieldDecimals(whole, 3), whole);
  }
  EXPECT_EQ(RoundToFieldDecimals(12.345, 3), 12.34);
  EXPECT_EQ(RoundToFieldDecimals(12.35, 2), 12.3);
  EXPECT_EQ(RoundToFieldDecimals(-7.25, 1), -7.0);
  EXPECT_EQ(LimitToEightDecimals(0.1 + 0.2), 0.3);
  EXPECT_EQ(LimitToEightDecimals(1e15 + 2), 1e15);  // 15 significant digits
}

TEST_F(ClsRsTest, DateIsStoredYearFirstAndReadBackDayFirst) {
  struct Case {
    int len;
    std::string value;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {8, "31122023", "20231231"},
      {6, "311223", "231231"},
      {4, "1223", "2312"},
      {5, "12345", "12345"},  // other lengths as they are
      {8, "3112", "    1231"},  // padded to 8 before reordering
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Put(20, std::string(8, '\0'));
    rs_.AreaUpd(false);
    rs_.CampoDate(Prg(20), c.len, c.value);
    EXPECT_EQ(Bytes(20, c.len), c.stored);
    EXPECT_TRUE(rs_.AreaUpd());
    std::string padded = c.value;
    padded.resize(static_cast<size_t>(c.len), ' ');
    EXPECT_EQ(rs_.GetDato(Prg(20), 11, c.len), padded);
    rs_.AreaUpd(false);
    rs_.CampoDate(Prg(20), c.len, c.value);  // same date again
    EXPECT_FALSE(rs_.AreaUpd());
  }
  // NoWriteZero does not apply to dates; a blank date over NULs is no change.
  rs_.NoWriteZero(true);
  Put(20, std::string(8, '\0'));
  rs_.AreaUpd(false);
  rs_.CampoDate(Prg(20), 8, "00000000");
  EXPECT_EQ(Bytes(20, 8), "00000000");
  rs_.CampoDate(Prg(30), 8, "");
  EXPECT_EQ(Bytes(30, 8), std::string(8, '\0'));
}

TEST_F(ClsRsTest, ComboTextIsReplacedByTheFirstAllowedValue) {
  combo_.allowed[5] = {"A ", "B "};
  rs_.CampoComboString(5, Prg(1), 2, false, "B");
  EXPECT_EQ(Bytes(1, 2), "B ");
  rs_.CampoComboString(5, Prg(1), 2, false, "Z");
  EXPECT_EQ(Bytes(1, 2), "A ");
  ASSERT_EQ(combo_.calls.size(), 2u);
  EXPECT_EQ(combo_.calls[1].table, kTable);
  EXPECT_EQ(combo_.calls[1].ip, 5);
  EXPECT_EQ(combo_.calls[1].length, 2);
  EXPECT_EQ(combo_.calls[1].value, "Z ");  // padded to the field length before the check
  // NoWriteZero applies before the check and again to the answer.
  rs_.NoWriteZero(true);
  combo_.allowed[6] = {"0 ", "1 "};
  rs_.CampoComboString(6, Prg(3), 2, true, "0");
  EXPECT_EQ(combo_.calls.back().value, "  ");
  EXPECT_EQ(Bytes(3, 2), "\0\0"s);  // "0 " stored as blanks: over NULs no change
}

TEST_F(ClsRsTest, ComboIntegerHandsBackTheStoredValue) {
  combo_.allowed[7] = {MKI(3), MKI(4)};
  int16_t value = 4;
  rs_.CampoComboInteger(7, Prg(1), value);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(rs_.CampoComboInteger(7, Prg(1)), 4);
  value = 9;
  rs_.CampoComboInteger(7, Prg(1), value);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(rs_.CampoInteger(Prg(1)), 3);
  EXPECT_EQ(combo_.calls.back().length, 2);
  EXPECT_EQ(combo_.calls.back().value, MKI(9));
}

TEST_F(ClsRsTest, GetDatoByType) {
  Put(1, "a\0c"s);
  Put(5, "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(rs_.GetDato(Prg(1), 1, 3), "a c");
  EXPECT_EQ(rs_.GetDato(Prg(1), 10, 3), "a c");
  EXPECT_EQ(rs_.GetDato(Prg(1), 12, 3), "a\0c"s);  // memo: as it stands
  EXPECT_EQ(rs_.GetDato(Prg(5), 6, 99), "\x01\x02");
  EXPECT_EQ(rs_.GetDato(Prg(5), 7, 99), "\x01\x02\x03\x04");
  EXPECT_EQ(rs_.GetDato(Prg(5), 9, 99), "\x01\x02\x03\x04");
  EXPECT_EQ(rs_.GetDato(Prg(5), 8, 99), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(rs_.GetDato(Prg(5), 28, 99), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(rs_.GetDato(Prg(5), 3, 4), "");
}

TEST_F(ClsRsTest, ValueLetAndGetLengths) {
  // Empty text on an empty buffer: nothing.
  rs_.Value("");
  EXPECT_EQ(rs_.LenBuffer(), 0);
  EXPECT_EQ(rs_.Value(), "");

  rs_.AreaUpd(true);
  rs_.BtrRecIdx("\x01\x02\x03\x04");
  rs_.KeyPadre("0001");
  Put(1, std::string(kLen, 'x'));
  rs_.Value("ABC");
  EXPECT_EQ(rs_.LenBuffer(), 3);
  EXPECT_EQ(Bytes(1, kLen), "ABC" + std::string(kLen - 3, '\0'));
  EXPECT_EQ(rs_.Value(), "ABC");

  std::string longer(kLen + 2, 'L');
  rs_.Value(longer);
  EXPECT_EQ(rs_.LenBuffer(), kLen + 2);
  EXPECT_EQ(Bytes(1, kLen), std::string(kLen, 'L'));
  EXPECT_EQ(rs_.Value(), std::string(kLen, 'L') + "  ");
  EXPECT_EQ(block_.substr(kLen, 2), "\0\0"s);  // buffer 2 untouched

  rs_.Value(std::string(kLen, 'E'));
  EXPECT_EQ(rs_.Value(), std::string(kLen, 'E'));

  // Empty text on a filled buffer: NULs, LenBuffer 0.
  rs_.Value("");
  EXPECT_EQ(rs_.LenBuffer(), 0);
  EXPECT_EQ(Bytes(1, kLen), std::string(kLen, '\0'));
  // The flag, the position and the key texts are not Value's business.
  EXPECT_TRUE(rs_.AreaUpd());
  EXPECT_EQ(rs_.BtrRecIdx(), "\x01\x02\x03\x04");
  EXPECT_EQ(rs_.KeyPadre(), "0001");
}

TEST_F(ClsRsTest, BuffersHaveTheirOwnBytesAndState) {
  rs_.CampoString(Prg(1), 3, false, "ONE");
  rs_.KeyMov("00001");
  rs_.NumBuffer(2);
  EXPECT_EQ(rs_.NumBuffer(), 2);
  EXPECT_FALSE(rs_.AreaUpd());
  EXPECT_EQ(rs_.KeyMov(), "");
  rs_.CampoString(Prg(1), 3, false, "TWO");
  EXPECT_EQ(block_.substr(kLen, 3), "TWO");
  EXPECT_EQ(Bytes(1, 3), "ONE");
  rs_.NumBuffer(3);  // the block holds two buffers
  EXPECT_EQ(rs_.NumBuffer(), 2);
  rs_.NumBuffer(1);
  EXPECT_EQ(rs_.CampoString(Prg(1), 3), "ONE");
  EXPECT_EQ(rs_.KeyMov(), "00001");
}

TEST_F(ClsRsTest, RecordPositionIsFourCharacters) {
  rs_.BtrRecIdx("12");
  EXPECT_EQ(rs_.BtrRecIdx(), "12  ");
  rs_.BtrRecIdx("123456");
  EXPECT_EQ(rs_.BtrRecIdx(), "1234");
}

TEST_F(ClsRsTest, FieldsAreCutAtTheEndOfTheRecord) {
  rs_.NumBuffer(2);
  rs_.CampoString(Prg(kLen - 1), 10, false, "ABCDEFGHIJ");
  EXPECT_EQ(block_.substr(2 * kLen - 2, 2), "AB");
  EXPECT_EQ(rs_.CampoString(Prg(kLen - 1), 4), "AB  ");
  rs_.CampoString(Prg(kLen + 5), 4, false, "WXYZ");
  EXPECT_EQ(rs_.CampoString(Prg(kLen + 5), 4), "    ");
  rs_.CampoDouble(Prg(kLen - 2), 3, false, 1.5);
  rs_.CampoInteger(Prg(kLen), int16_t{-1});
  rs_.CampoDate(Prg(kLen), 8, "31122023");
  EXPECT_EQ(block_.substr(2 * kLen, kGuard), std::string(kGuard, 'G'));
}

}  // namespace
}  // namespace zefora
