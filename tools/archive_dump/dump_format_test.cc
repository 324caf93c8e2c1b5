/*
 * Checks the printed record forms: escaped text must round-trip for sample bytes and for all 256
 * byte values and must hold no tab, malformed escapes and hex must be refused, and FormatRecord's
 * three layouts must match exact expected lines.
 */
#include "archive_dump/dump_format.h"

#include <string>

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(DumpFormatTest, EscapedTextSaysEveryByte) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The cases cover control bytes, a backslash, bytes above 0x7E, the space and tilde at the edges
  // of the printable range, and an empty record.
  const Case cases[] = {
      {"I0001 ROSSI", "I0001 ROSSI"},
      {std::string("\0\x01\t\r\n", 5), "\\x00\\x01\\x09\\x0D\\x0A"},
      {"a\\b", "a\\\\b"},
      {"\x7F\x80\xE0\xFF", "\\x7F\\x80\\xE0\\xFF"},  // DEL and CP1252 letters
      {"~ !", "~ !"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeRecordBytes(c.bytes), c.text);
    std::string back;
    ASSERT_TRUE(UnescapeRecordBytes(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.bytes);
  }
  // Every byte value survives the round trip.
  std::string all;
  // Every value from 0 to 255 once, so no byte is missed by the samples.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string back;
  ASSERT_TRUE(UnescapeRecordBytes(EscapeRecordBytes(all), &back));
  EXPECT_EQ(back, all);
  // No tab inside the bytes keeps the tab-separated fields of a text line apart.
  EXPECT_EQ(EscapeRecordBytes(all).find('\t'), std::string::npos);
}

TEST(DumpFormatTest, TextsNoRecordGivesAreRefused) {
  std::string bytes;
  // A lone backslash, a trailing one, a short escape, a non-hex digit, an unknown escape letter
  // and a raw tab.
  for (const char* text : {"\\", "a\\", "\\x4", "\\xG0", "\\y00", "tab\there"}) {
    EXPECT_FALSE(UnescapeRecordBytes(text, &bytes)) << text;
  }
  EXPECT_FALSE(BytesOfHex("ABC", &bytes));
  EXPECT_FALSE(BytesOfHex("0G", &bytes));
  // Lower-case digits are accepted: "00ff41" gives three bytes.
  ASSERT_TRUE(BytesOfHex("00ff41", &bytes));
  EXPECT_EQ(bytes, std::string("\0\xFF" "A", 3));
}

TEST(DumpFormatTest, RecordLines) {
  const std::string bytes("I\0A\\", 4);
  EXPECT_EQ(FormatRecord(DumpFormat::kText, 26, 7, bytes), "26\t7\t4\tI\\x00A\\\\\n");
  EXPECT_EQ(FormatRecord(DumpFormat::kHexLine, 26, 7, bytes), "26\t7\t4\t4900415C\n");
  // 18 bytes give two lines; the second starts at position 17 and is padded so its text column
  // lines up.
  EXPECT_EQ(FormatRecord(DumpFormat::kHex, 1, 3, "0123456789ABCDEFxy"),
            "table 1 position 3 length 18\n"
            "      1  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  |0123456789ABCDEF|\n"
            "     17  78 79                                             |xy|\n");
  DumpFormat format;
  EXPECT_TRUE(ParseDumpFormat("hexline", &format));
  EXPECT_EQ(format, DumpFormat::kHexLine);
  // csv is an export format, not a dump form.
  EXPECT_FALSE(ParseDumpFormat("csv", &format));
}

}  // namespace
}  // namespace zefora
