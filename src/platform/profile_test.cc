/*
 * Checks the profile calls against the Windows behaviour they copy, using a file in a temporary
 * folder. It covers lookups with case, blanks, quotes, duplicates and odd lines, truncation to
 * size - 1, and defaults. It also covers writes that keep every other byte and the file's line
 * ends, and refused or failing writes that leave the file untouched. A closing test drives IniText
 * directly.
 */
#include "platform/profile.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/ini_text.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void WriteRaw(const std::string& contents) { ASSERT_TRUE(env_->WriteFileAtomic(path_, contents).ok()); }
  std::string ReadRaw() {
    std::string contents;
    EXPECT_TRUE(env_->ReadFile(path_, &contents).ok());
    return contents;
  }
  std::string Get(const std::string& section, const std::string& key, uint32_t size = 255,
                  const std::string& def = "") {
    std::string out;
    uint32_t n = GetPrivateProfileString(env_, section, key, def, &out, size, path_);
    // Every read also checks that the returned count equals the number of characters copied.
    EXPECT_EQ(n, out.size());
    return out;
  }
  bool Put(const std::string& section, const std::string& key, const std::string& value) {
    return WritePrivateProfileString(env_, section, key, value, path_);
  }

  Env* env_ = Env::Default();
  TempDir dir_;
  // path_ is built from dir_, so dir_ must stay declared before path_ to be constructed first.
  std::string path_ = dir_.Sub("Test.ini");
};

TEST_F(ProfileTest, ReadFindsValuesAsWindowsDoes) {
  WriteRaw(
      "top=outside any section\r\n"
      "[Drive]\r\n"
      "DbUtenti = E: \r\n"
      "ArchiviUNC=\\\\srv\\dati\r\n"
      "dbutenti=second one loses\r\n"
      "no equals sign here\r\n"
      ";comment=is a key\r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "Eq=a=b\r\n"
      "  [ Other ]  trailing\r\n"
      "DbUtenti=other section\r\n"
      "[DRIVE]\r\n"
      "Late=second section of the same name is not read\r\n"
      "[Last]\n"
      "k=v");  // LF only and no line end at all on the last line
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // The rows show the rules. The second DbUtenti in [Drive] loses to the first, ;comment is an
  // ordinary key, and a lone opening quote stays. A line without '=' gives no key, the later
  // [DRIVE] is never read, blanks and trailing text around [ Other ] still name the section, and
  // top, before any section, belongs to none.
  const Case cases[] = {
      {"Drive", "DbUtenti", "E:"},
      {"drive", "DBUTENTI", "E:"},
      {"Drive", "ArchiviUNC", "\\\\srv\\dati"},
      {"Drive", ";comment", "is a key"},
      {"Drive", "Quoted", "  spaced  "},
      {"Drive", "Single", "x"},
      {"Drive", "Half", "\"open"},
      {"Drive", "Empty", ""},
      {"Drive", "Eq", "a=b"},
      {"Drive", "no equals sign here", ""},
      {"Drive", "Late", ""},
      {"Other", "DbUtenti", "other section"},
      {"Last", "k", "v"},
      {"Missing", "DbUtenti", ""},
      {"Drive", "top", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, ReadTruncatesToSizeMinusOne) {
  std::string long_value(120, 'x');
  // Index 98 is the last position a size of 100 can keep, so an 'L' at the end proves exactly 99
  // characters were copied.
  long_value[98] = 'L';
  WriteRaw("[S]\r\nK=" + long_value + "\r\n");
  std::string got = Get("S", "K", 100);
  EXPECT_EQ(got.size(), 99u);
  EXPECT_EQ(got.back(), 'L');
  // Size 1 leaves room for no character at all; size 0 returns before the file is read.
  EXPECT_EQ(Get("S", "K", 1), "");
  EXPECT_EQ(Get("S", "K", 0), "");
  EXPECT_EQ(Get("S", "K", 500), long_value);
}

TEST_F(ProfileTest, DefaultWhenMissing) {
  // With no file, the default is used without its trailing blanks.
  EXPECT_EQ(Get("S", "K", 255, "dflt  "), "dflt");  // no file
  WriteRaw("[S]\r\nA=1\r\n");
  EXPECT_EQ(Get("S", "K", 255, "0.0.0.0"), "0.0.0.0");
  // Size 4 keeps three characters of the default.
  EXPECT_EQ(Get("S", "K", 4, "0.0.0.0"), "0.0");
}

TEST_F(ProfileTest, WriteCreatesFileAndSectionWithCrLf) {
  ASSERT_TRUE(Put("ARCHIVE", "VERSION", "1.2.3.4"));
  // A new file gets CR LF line ends.
  EXPECT_EQ(ReadRaw(), "[ARCHIVE]\r\nVERSION=1.2.3.4\r\n");
  ASSERT_TRUE(Put("ARCHIVE", "BUILD", "7"));
  ASSERT_TRUE(Put("Other", "x", "y"));
  // A new key joins the end of its section, and a new section goes to the end of the file.
  EXPECT_EQ(ReadRaw(), "[ARCHIVE]\r\nVERSION=1.2.3.4\r\nBUILD=7\r\n[Other]\r\nx=y\r\n");
  EXPECT_EQ(Get("archive", "build"), "7");
}

TEST_F(ProfileTest, WriteReplacesFirstMatchAndKeepsEveryOtherByte) {
  const std::string before =
      "; hand written\r\n"
      "[Application]\r\n"
      "  version = 1.0 \r\n"
      "Build=3\r\n"
      "\tstrange line \xE0\xFF\r\n"
      "VERSION=duplicate stays\r\n"
      "\r\n"
      "[Next]\r\n"
      "a=b\r\n";
  WriteRaw(before);
  ASSERT_TRUE(Put("APPLICATION", "Version", "2.0"));
  std::string expected = before;
  // "  version = 1.0 " is 16 characters. The line is rewritten with the key as passed, while the
  // later VERSION duplicate and the line holding bytes 0xE0 0xFF stay as they were.
  expected.replace(expected.find("  version = 1.0 "), 16, "Version=2.0");
  EXPECT_EQ(ReadRaw(), expected);

  // A new key goes after the section's last filled line, before the blank.
  ASSERT_TRUE(Put("Application", "New", "\xE8"));
  // Adding 2 to the position of the blank line's leading CR LF lands just after "VERSION=duplicate
  // stays\r\n", where the new line is expected.
  expected.insert(expected.find("\r\n\r\n[Next]") + 2, "New=\xE8\r\n");
  EXPECT_EQ(ReadRaw(), expected);
}

TEST_F(ProfileTest, WriteKeepsLineEndsOfTheFile) {
  WriteRaw("[A]\nx=1\n[B]\ny=2");  // LF file, last line without an end
  ASSERT_TRUE(Put("B", "z", "3"));
  ASSERT_TRUE(Put("A", "x", "9"));
  ASSERT_TRUE(Put("C", "w", "4"));
  // The unterminated y=2 gains an LF before z=3, and the new section uses the file's LF line ends.
  EXPECT_EQ(ReadRaw(), "[A]\nx=9\n[B]\ny=2\nz=3\n[C]\nw=4\n");

  WriteRaw("[A]\r\nx=1");
  ASSERT_TRUE(Put("A", "x", "2"));
  // Replacing an unterminated last line leaves it unterminated.
  EXPECT_EQ(ReadRaw(), "[A]\r\nx=2");
}

TEST_F(ProfileTest, WriteRefusesWhatCannotStandOnOneLine) {
  WriteRaw("[S]\r\nK=1\r\n");
  // A line break in the value, '=' in the key, ']' in the section and an empty key are each
  // refused.
  EXPECT_FALSE(Put("S", "K", "1\r\n[Injected]"));
  EXPECT_FALSE(Put("S", "a=b", "1"));
  EXPECT_FALSE(Put("S]", "K", "1"));
  EXPECT_FALSE(Put("S", "", "1"));
  EXPECT_EQ(ReadRaw(), "[S]\r\nK=1\r\n");
}

TEST_F(ProfileTest, WriteFailsWithoutChangingTheFile) {
  WriteRaw("[S]\r\nK=1\r\n");
  ASSERT_TRUE(env_->SetReadOnly(path_, true).ok());
  // The read-only file is not replaced, so the write reports failure and the text stays.
  EXPECT_FALSE(Put("S", "K", "2"));
  EXPECT_EQ(ReadRaw(), "[S]\r\nK=1\r\n");
  // A file in a folder that does not exist cannot be written.
  EXPECT_FALSE(WritePrivateProfileString(env_, "S", "K", "2", dir_.Sub("no/such/folder.ini")));
}

TEST(IniTextTest, SectionsAndEntries) {
  IniText ini("[a]\r\nx=1\r\ny=2\r\n[b]\r\n[A]\r\nz=3\r\n");
  EXPECT_TRUE(ini.HasSection("B"));
  EXPECT_FALSE(ini.HasSection("c"));
  std::string seen;
  ini.ForEachEntry("A", [&](std::string_view n, std::string_view v) {
    seen += std::string(n) + ":" + std::string(v) + ";";
    return true;
  });
  // ForEachEntry visits only the first section matching "A" without case, which is [a], so z=3 in
  // the later [A] is not seen.
  EXPECT_EQ(seen, "x:1;y:2;");
  std::string sections;
  ini.ForEachSection([&](std::string_view n) { sections += std::string(n) + ","; });
  // ForEachSection lists every header in file order with its own case, duplicates included.
  EXPECT_EQ(sections, "a,b,A,");
}

}  // namespace
}  // namespace zefora
