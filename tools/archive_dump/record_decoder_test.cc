/*
 * Checks RecordDecoder against hand-built records. Each case puts one field's bytes into a record
 * of NULs and compares the decoded value's kind and text. A second test reuses one decoder across
 * records of different content and length, and a third checks IsoDate alone. Column builds the
 * field descriptor and RecordWith the record, so a case names only a position, a length, a type
 * code and the bytes.
 */
#include "archive/record_decoder.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "archive/viru32.h"

namespace zefora {
namespace {

// Every record in these tests has this length: each RecordDecoder is built with it, and RecordWith
// fills up to it.
constexpr int16_t kLength = 40;

FieldColumn Column(int position, int length, int type, int decimals = 0) {
  FieldColumn c;
  c.number = 1;
  c.code = "F";
  // iprg holds the field's 0-based offset doubled, so position 5 gives 8.
  c.iprg = static_cast<int16_t>(2 * (position - 1));
  c.length = static_cast<int16_t>(length);
  c.type = static_cast<int16_t>(type);
  c.decimals = static_cast<int16_t>(decimals);
  return c;
}

// A record of NULs with `bytes` written at 1-based `position`.
std::string RecordWith(int position, const std::string& bytes) {
  std::string record(kLength, '\0');
  // Position 1 is index 0. Empty bytes leave the record all NULs, which the "never written" cases
  // rely on.
  record.replace(static_cast<size_t>(position - 1), bytes.size(), bytes);
  return record;
}

TEST(RecordDecoderTest, EachTypeIsReadAsTheRecordBufferReadsIt) {
  struct Case {
    const char* what;
    FieldColumn column;
    std::string bytes;  // written at the column's position
    ValueKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"text, CP1252, trailing blanks cut", Column(1, 10, 1), "Caff\xE8 Bar ", ValueKind::kText, "Caffè Bar"},
      {"text never written (NULs)", Column(1, 10, 1), "", ValueKind::kText, ""},
      {"text of type code 4", Column(1, 3, 4), " AB", ValueKind::kText, " AB"},
      {"memo", Column(1, 6, 12), std::string("a\0b   ", 6), ValueKind::kText, "a b"},
      {"integer", Column(3, 2, 6), MKI(-123), ValueKind::kNumber, "-123"},
      {"long", Column(3, 4, 9), MKL(100000), ValueKind::kNumber, "100000"},
      {"single", Column(3, 4, 7), MKS(1.5f), ValueKind::kNumber, "1.5"},
      {"amount: the field's two decimals", Column(5, 8, 8, 3), MKD(1234.5), ValueKind::kNumber, "1234.50"},
      {"amount rounded as the record buffer reads it", Column(5, 8, 8, 3), MKD(1234.567), ValueKind::kNumber,
       "1234.56"},
      {"negative amount", Column(5, 8, 28, 3), MKD(-12.3456), ValueKind::kNumber, "-12.34"},
      {"zero amount, never -0", Column(5, 8, 8, 3), MKD(-0.0), ValueKind::kNumber, "0.00"},
      {"double without decimals: all of them", Column(5, 8, 8), MKD(0.125), ValueKind::kNumber, "0.125"},
      {"double that is no number", Column(5, 8, 8, 3), MKD(std::numeric_limits<double>::quiet_NaN()), ValueKind::kNull,
       ""},
      {"date", Column(13, 8, 11), "20231231", ValueKind::kText, "2023-12-31"},
      {"blank date", Column(13, 8, 11), "        ", ValueKind::kNull, ""},
      {"date never written", Column(13, 8, 11), "", ValueKind::kNull, ""},
      {"date that is no date, as stored", Column(13, 8, 11), "20231399", ValueKind::kText, "20231399"},
      {"short date, as stored", Column(13, 6, 11), "231231", ValueKind::kText, "231231"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordDecoder decoder(1, kLength, {c.column});
    // Decode answers a reference to the decoder's own values, and each case builds a fresh decoder
    // with that single column.
    const std::vector<DecodedValue>& values = decoder.Decode(RecordWith(c.column.position(), c.bytes));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].kind, c.kind);
    EXPECT_EQ(values[0].text, c.text);
  }
}

TEST(RecordDecoderTest, ValuesFollowTheColumnsAndNothingLeaksFromTheRecordBefore) {
  // The columns are given out of position order (the amount at 5 before the text at 1), and
  // values[0] follows the first column, not the first bytes.
  RecordDecoder decoder(26, kLength, {Column(5, 8, 8, 3), Column(1, 4, 1)});
  decoder.Decode(RecordWith(1, "0001" + MKD(99.5)));
  // This record writes only "02" at position 1, so the amount bytes are NUL again. The amount must
  // read 0.00 rather than the 99.5 of the record before, and the text must read "02" with nothing
  // left of "0001".
  const std::vector<DecodedValue>& values = decoder.Decode(RecordWith(1, "02"));
  EXPECT_EQ(values[0].text, "0.00");
  EXPECT_EQ(values[1].text, "02");
  EXPECT_EQ(decoder.Number(decoder.columns()[0]), 0);
  decoder.Decode(RecordWith(5, MKD(10.25)));
  EXPECT_EQ(decoder.Number(decoder.columns()[0]), 10.25);
  // A record longer than the table's is cut; a shorter one completed.
  EXPECT_EQ(decoder.Decode(std::string(kLength + 10, 'x'))[1].text, "xxxx");
  EXPECT_EQ(decoder.Decode("ab")[1].text, "ab");
}

TEST(RecordDecoderTest, IsoDateTakesOnlyRealMonthsAndDays) {
  std::string iso;
  EXPECT_TRUE(IsoDate("20230101", &iso));
  EXPECT_EQ(iso, "2023-01-01");
  // Month 00 and 13, day 00 and 32, seven characters, a blank among the digits and empty text must
  // each fail.
  for (const char* bad : {"20230001", "20231301", "20230100", "20230132", "2023010", "2023 101", ""}) {
    EXPECT_FALSE(IsoDate(bad, &iso)) << bad;
  }
}

}  // namespace
}  // namespace zefora
