/*
 * Tests the CP1252 functions. It checks upper-casing of single bytes and of whole texts,
 * comparison without regard to case, and conversion to UTF-8 and back. This includes a round trip
 * of all 256 bytes, and '?' for characters that are unmappable, cut short, overlong or surrogates.
 */
#include "platform/cp1252.h"

#include <string>

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(Cp1252Test, UpperCaseTable) {
  struct Case {
    unsigned char lower;
    unsigned char upper;
  };
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {0xE0, 0xC0} /* à */, {0xE8, 0xC8} /* è */,
      {0xE9, 0xC9} /* é */,       {0xEC, 0xCC} /* ì */, {0xF2, 0xD2} /* ò */,
      {0xF9, 0xD9} /* ù */,       {0xE7, 0xC7} /* ç */, {0xF1, 0xD1} /* ñ */,
      {0xFE, 0xDE} /* þ */,       {0x9C, 0x8C} /* œ */, {0x9A, 0x8A} /* š */,
      {0x9E, 0x8E} /* ž */,       {0xFF, 0x9F} /* ÿ */,
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(UpperCp1252(static_cast<char>(c.lower))), c.upper)
        << std::hex << int{c.lower};
    // Upper-casing an upper-case byte must leave it unchanged, so the table is idempotent on these
    // bytes.
    EXPECT_EQ(static_cast<unsigned char>(UpperCp1252(static_cast<char>(c.upper))), c.upper)
        << "upper case stays: " << std::hex << int{c.upper};
  }
  // Characters without an upper case of their own stay.
  const unsigned char unchanged[] = {0xDF /* ß */, 0xF7 /* ÷ */, 0xB5 /* µ */, 0xAA /* ª */,
                                     0x80 /* € */, '1', '[', 0};
  // These bytes have no upper-case partner in the table, so they pass through unchanged; the 0
  // checks that NUL is not altered.
  for (unsigned char same : unchanged) {
    EXPECT_EQ(static_cast<unsigned char>(UpperCp1252(static_cast<char>(same))), same)
        << std::hex << int{same};
  }
  // The string overload applies the single-character table to each byte.
  EXPECT_EQ(UpperCp1252("Perch\xE9 citt\xE0\x9C"), "PERCH\xC9 CITT\xC0\x8C");
}

TEST(Cp1252Test, EqualsIgnoreCase) {
  EXPECT_TRUE(EqualsIgnoreCaseCp1252("ArcVer.Ini", "ARCVER.INI"));
  EXPECT_TRUE(EqualsIgnoreCaseCp1252("citt\xE0", "CITT\xC0"));
  // 'a' and 0xC0 are different bytes after upper-casing, so an accent is not ignored.
  EXPECT_FALSE(EqualsIgnoreCaseCp1252("citta", "CITT\xC0"));
  // Fails on the length check before any byte is compared.
  EXPECT_FALSE(EqualsIgnoreCaseCp1252("abc", "abcd"));
}

TEST(Cp1252Test, ToUtf8AndBack) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  };
  const Case cases[] = {
      {"Setup.Xml", "Setup.Xml"},
      {"citt\xE0", "citt\xC3\xA0"},
      {"\x80", "\xE2\x82\xAC"},          // €
      {"\x8C\x9C", "\xC5\x92\xC5\x93"},  // Œœ
      {"\x9F\xFF", "\xC5\xB8\xC3\xBF"},  // Ÿÿ
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined bytes
      {"\xA0", "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    std::string back;
    // Each case must also convert back exactly, so Utf8ToCp1252 returns true.
    EXPECT_TRUE(Utf8ToCp1252(c.utf8, &back)) << c.utf8;
    EXPECT_EQ(back, c.cp1252);
  }

  // Every byte survives the round trip.
  std::string all;
  // All 256 byte values, including NUL and the undefined ones, so both directions must be exact
  // inverses.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string back;
  EXPECT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(all), &back));
  EXPECT_EQ(back, all);
}

TEST(Cp1252Test, Utf8WithoutCp1252FormBecomesQuestionMark) {
  const std::string cases[][2] = {
      {"\xD0\x96", "?"},                  // Cyrillic Zhe
      {"a\xF0\x9F\x98\x80z", "a?z"},      // emoji
      {"\xC3", "?"},                      // cut short
      {"\xC3(", "?("},                    // bad continuation
      {"\xC0\xAF", "??"},                 // overlong '/'
      {"\xED\xA0\x80", "???"},            // surrogate
      {"\xC2\x80", "?"},                  // a C1 control that CP1252 uses for €
  };
  for (const auto& c : cases) {
    std::string out;
    // Every case must report false, even when part of the text converted, as in "a?z".
    EXPECT_FALSE(Utf8ToCp1252(c[0], &out)) << c[0];
    EXPECT_EQ(out, c[1]);
  }
}

}  // namespace
}  // namespace zefora
