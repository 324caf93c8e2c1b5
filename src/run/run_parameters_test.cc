// The command line and the parameter string.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/command_line.h"
#include "run/parameter_string.h"

namespace zefora {
namespace {

// Parts are cut at each single blank, so two blanks make an empty part and a leading blank makes
// an empty first part. Words past max_parts are dropped. The vector gets max_parts + 1 entries,
// with the parts starting at index 1. In every case here the count equals max_parts, even for an
// empty line.
TEST(ReadCommandLineTest, SplitsAtBlanksUpToTheLastAllowedPart) {
  struct Case {
    std::string line;
    int16_t max_parts;
    int16_t count;
    std::vector<std::string> parts;  // from index 1
  };
  const Case cases[] = {
      {"001C:\\IMP", 1, 1, {"001C:\\IMP"}},
      {"001C:\\IMP extra words", 1, 1, {"001C:\\IMP"}},
      {"a b c", 3, 3, {"a", "b", "c"}},
      {"a  b", 3, 3, {"a", "", "b"}},
      {"a b c d", 2, 2, {"a", "b"}},
      {" lead", 1, 1, {""}},
      {"", 1, 1, {""}},
      {"a ", 2, 2, {"a", ""}},
  };
  for (const Case& c : cases) {
    int16_t count = 0;
    std::vector<std::string> parts;
    // An empty given text lets the last argument, the process's own line, be split.
    ReadCommandLine(&count, &parts, c.max_parts, "", c.line);
    EXPECT_EQ(count, c.count) << c.line;
    ASSERT_EQ(parts.size(), static_cast<size_t>(c.max_parts) + 1) << c.line;
    for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(parts[i + 1], c.parts[i]) << c.line << " part " << i + 1;
  }
}

TEST(ReadCommandLineTest, EmbeddingInAnyCaseFillsNothing) {
  // Alone on the line, "-EMBEDDING" in any case leaves part 1 empty. Followed by more words, it is
  // an ordinary first part.
  for (const char* line : {"-EMBEDDING", "-embedding", "-Embedding"}) {
    int16_t count = 0;
    std::vector<std::string> parts;
    ReadCommandLine(&count, &parts, 1, "", line);
    EXPECT_EQ(parts[1], "") << line;
  }
  // Only the whole line counts.
  int16_t count = 0;
  std::vector<std::string> parts;
  ReadCommandLine(&count, &parts, 1, "", "-EMBEDDING x");
  EXPECT_EQ(parts[1], "-EMBEDDING");
}

TEST(ReadCommandLineTest, AGivenTextTakesThePlaceOfTheCommandLine) {
  int16_t count = 0;
  std::vector<std::string> parts;
  // A non-empty given text is split instead of the process line.
  ReadCommandLine(&count, &parts, 1, "given", "process");
  EXPECT_EQ(parts[1], "given");
}

TEST(ProcessCommandLineTest, JoinsTheArgumentsAfterTheProgramName) {
  const char* argv[] = {"zefora", "001C:\\A", "b c"};
  // The arguments after argv[0] are joined with one blank each, so the blank inside "b c" looks
  // the same as a break between arguments. With argc 1 the result is empty.
  EXPECT_EQ(ProcessCommandLine(3, argv), "001C:\\A b c");
  EXPECT_EQ(ProcessCommandLine(1, argv), "");
}

// Columns 4-73 of a parameter string holding `folder`.
std::string WithFolder(const std::string& user, const std::string& folder, const std::string& archive = "") {
  std::string s = user + folder;
  if (!archive.empty()) {
    // Blanks, not "~", pad the folder to 73 characters, so the archive number starts at index 73
    // (column 74). resize would also cut a longer folder.
    s.resize(73, ' ');
    s += archive;
  }
  return s;
}

// The field reads "~" as a blank, skips leading "~", upper-cases the drive letter and always ends
// the folder with "\". When no letter opens the field, the drive is 0 and HasInputFolder is false,
// but the folder is still read.
TEST(ParameterStringTest, FolderField) {
  struct Case {
    std::string field;
    char drive;
    std::string folder;
  };
  const Case cases[] = {
      {"C:\\DATI~CU\\IMPORT", 'C', "\\DATI CU\\IMPORT\\"},
      {"C:\\IMPORT\\CU~2023", 'C', "\\IMPORT\\CU 2023\\"},
      {"C:", 'C', "\\"},
      {"d:\\x\\", 'D', "\\x\\"},
      {"~~E:\\IN~~", 'E', "\\IN\\"},
      {"CX\\IN", 'C', "\\IN\\"},  // what stands between letter and "\" is ignored
      {"", 0, "\\"},
      {"~~~", 0, "\\"},
      {"\\IMPORT", 0, "\\IMPORT\\"},
      {"1:\\IMPORT", 0, "\\IMPORT\\"},
  };
  for (const Case& c : cases) {
    ParameterString p = ParseParameterString(WithFolder("001", c.field));
    EXPECT_EQ(p.drive_letter, c.drive) << c.field;
    EXPECT_EQ(p.folder, c.folder) << c.field;
    EXPECT_EQ(p.HasInputFolder(), c.drive != 0) << c.field;
  }
  ParameterString p = ParseParameterString(WithFolder("001", "C:\\IMPORT\\CU~2023"));
  // The tilde comes back as a blank in the path, after the drive letter and colon.
  EXPECT_EQ(p.InputFilePath("CU-ANA"), "C:\\IMPORT\\CU 2023\\CU-ANA");
}

// The user number ends before the drive letter or a blank, so "001C" gives 1 and "12 " gives 12.
// Non-digits give user 0 still in range, while "9e9" gives 0 marked out of range.
TEST(ParameterStringTest, UserNumber) {
  struct Case {
    std::string text;
    int16_t user;
    bool in_range;
  };
  const Case cases[] = {
      {"001C:\\", 1, true}, {"12 ", 12, true}, {"ABCC:\\", 0, true}, {"000C:\\", 0, true},
      {"", 0, true},        {"7", 7, true},    {"9e9C:\\", 0, false},
  };
  for (const Case& c : cases) {
    ParameterString p = ParseParameterString(c.text);
    EXPECT_EQ(p.user_number, c.user) << c.text;
    EXPECT_EQ(p.user_number_in_range, c.in_range) << c.text;
  }
}

TEST(ParameterStringTest, ArchiveNumberField) {
  // The field is taken as it stands from column 74, so "5" stays unpadded. A string that ends
  // before that column has an empty field.
  EXPECT_EQ(ParseParameterString(WithFolder("001", "C:\\", "005")).archive_number_field, "005");
  EXPECT_EQ(ParseParameterString(WithFolder("001", "C:\\", "5")).archive_number_field, "5");
  EXPECT_EQ(ParseParameterString("001C:\\").archive_number_field, "");
}

// One to three digits are zero-padded to three. Zero, empty text, letters, signs, slashes and
// decimal points all give "001".
TEST(ParameterStringTest, WorkingArchiveNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"5", "005"}, {"005", "005"}, {"000", "001"}, {"ABC", "001"}, {"", "001"},
      {"999", "999"}, {"12", "012"}, {"9/1", "001"}, {"1.5", "001"}, {"-5", "001"},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(WorkingArchiveNumber(field), expected) << field;
}

}  // namespace
}  // namespace zefora

namespace zefora {
namespace {

// A parameter string of user 1 as the suite writes it: the folder padded
// with "~" to column 73, then the archive columns.
std::string Full(const std::string& folder, const std::string& archive) {
  // 70 - folder.size() tildes fill the folder up to column 73. "C:\IMPORT" is 9 characters, so 61
  // tildes, as the literal cases write them.
  return "001" + folder + std::string(70 - folder.size(), '~') + archive;
}

// What stops a command line before anything is done; "" when it may run.
TEST(ParameterStringTest, ProblemsOfTheCommandLine) {
  struct Case {
    std::string line;
    std::string problem;  // a part of the text; "" for none
  };
  const Case cases[] = {
      {"001C:\\IMPORT", ""},
      {"000", ""},                        // user 0: nothing to import, no folder needed
      {"-EMBEDDING", ""},
      {"-embedding", ""},
      // A blank typed in the folder: the folder would be read as C:\My.
      {"001C:\\My Import", "holds a blank"},
      {"001C:\\IMPORT other words", "holds a blank"},
      {"000 other words", ""},  // user 0 imports nothing
      // A full string: the words after it are not read (said, not refused).
      {Full("C:\\IMPORT", "002") + " other", ""},
      // Columns 74-76 must be empty or one to three digits.
      {Full("C:\\IMPORT", "002"), ""},
      {Full("C:\\IMPORT", "5"), ""},
      {Full("C:\\IMPORT", "000"), ""},
      // The folder padded with blanks instead of "~": the archive number
      // would be lost.
      {WithFolder("001", "C:\\IMPORT", "002"), "holds a blank"},
      {std::string("001C:\\IMPORT") + std::string(61, '~'), ""},
      {std::string("001C:\\IMPORT") + std::string(61, '~') + "~00", "columns 74-76"},
      {std::string("001C:\\IMPORT") + std::string(61, '~') + "~01", "columns 74-76"},
      {std::string("001C:\\IMPORT") + std::string(61, '~') + "0~1", "columns 74-76"},
      {std::string("001C:\\IMPORT") + std::string(61, '~') + "AB", "columns 74-76"},
      {std::string("001C:\\IMPORT") + std::string(61, '~') + "0021", "77 columns long"},
      {"", "no parameter string"},
      {" 001C:\\IMPORT", "no parameter string"},
      {"01C:\\IMPORT", "three-digit user number"},
      {"ABCC:\\IMPORT", "three-digit user number"},
      {"9e9C:\\IMPORT", "three-digit user number"},
      {"-h", "three-digit user number"},
      {"001", "names no input folder"},
      {"0011:\\IMPORT", "names no input folder"},
  };
  // The problem text only has to contain the expected phrase. A blank within the first 73 columns
  // is refused, but one after a full 73-column string only leaves ignored words. The archive
  // columns must be all digits, so "~00" and "0~1" fail. A leading blank reads as no parameter
  // string at all, and user 0 needs no folder.
  for (const Case& c : cases) {
    std::string problem = ParameterStringProblem(c.line);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.line;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.line << ": " << problem;
    }
  }
}

}  // namespace
}  // namespace zefora

namespace zefora {
namespace {

// The shell form: --user, --input and --archive give the parameter string
// that the suite would pass, or a usage problem.
TEST(ParameterStringTest, BuiltFromTheShellForm) {
  struct Case {
    std::string user, input, archive;
    std::string parameter_string;  // "" when refused
    std::string problem;           // a part of the text
  };
  // Seventy tildes fill the whole folder field when user 0 gives no input.
  const std::string tildes70(70, '~');
  const Case cases[] = {
      {"1", "C:\\DATI CU\\IMPORT", "2", "001C:\\DATI~CU\\IMPORT" + std::string(53, '~') + "002", ""},
      {"001", "C:\\IMPORT", "", "001C:\\IMPORT" + std::string(61, '~') + "001", ""},
      {"12", "s:\\A  B\\", "999", "012s:\\A~~B\\" + std::string(62, '~') + "999", ""},
      {"1", "  C:\\IMPORT  ", "05", "001C:\\IMPORT" + std::string(61, '~') + "005", ""},
      {"0", "", "", "000" + tildes70 + "001", ""},
      {"1", "C:" + std::string(68, 'X'), "1", "001C:" + std::string(68, 'X') + "001", ""},
      {"", "C:\\IMPORT", "", "", "--user needs"},
      {"1000", "C:\\IMPORT", "", "", "--user needs"},
      {"-1", "C:\\IMPORT", "", "", "--user needs"},
      {"1", "", "", "", "--input needs"},
      {"1", "\\IMPORT", "", "", "--input needs"},
      {"1", "IMPORT", "", "", "--input needs"},
      {"1", "\\\\server\\share", "", "", "--input needs"},
      {"1", "C:\\A~B", "", "", "\"~\" as a blank"},
      {"1", "C:" + std::string(69, 'X'), "", "", "at most 70"},
      {"1", "C:\\IMPORT", "0", "", "--archive needs"},
      {"1", "C:\\IMPORT", "000", "", "--archive needs"},
      {"1", "C:\\IMPORT", "1000", "", "--archive needs"},
      {"1", "C:\\IMPORT", "~00", "", "--archive needs"},
      {"1", "C:\\IMPORT", "2x", "", "--archive needs"},
  };
  // A built string has the user padded to three digits, then the input with its outer blanks
  // dropped and each inner blank written "~", then tildes up to column 73, then the archive padded
  // to three digits ("001" when empty). "C:\DATI CU\IMPORT" is 17 characters, so 53 tildes come
  // before "002". The refusals mark the limits: user 0 to 999, input opening with a letter and
  // colon, holding no "~" and at most 70 characters, and archive 1 to 999.
  for (const Case& c : cases) {
    std::string built;
    std::string problem = BuildParameterString(c.user, c.input, c.archive, &built);
    const std::string where = c.user + " / " + c.input + " / " + c.archive;
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << where;
      EXPECT_EQ(built, c.parameter_string) << where;
      // What it builds is a string the run takes as it is, and reads back.
      EXPECT_EQ(ParameterStringProblem(built), "") << where;
      ParameterString p = ParseParameterString(built);
      // substr(73) is columns 74-76, so the archive written reads back as the same working number.
      EXPECT_EQ(WorkingArchiveNumber(p.archive_number_field), built.substr(73)) << where;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << where << ": " << problem;
    }
  }
  std::string built;
  ASSERT_EQ(BuildParameterString("1", "C:\\DATI CU\\IMPORT", "2", &built), "");
  // The blank written as "~" is a blank again in the input path.
  EXPECT_EQ(ParseParameterString(built).InputFilePath("CU-ANA"), "C:\\DATI CU\\IMPORT\\CU-ANA");
}

TEST(ParameterStringTest, IgnoredWordsAfterTheParameterString) {
  // Whatever follows the parameter string comes back with its outer blanks dropped. A bare string
  // or "-EMBEDDING" leaves nothing.
  EXPECT_EQ(IgnoredWords("001C:\\IMPORT"), "");
  EXPECT_EQ(IgnoredWords("-EMBEDDING"), "");
  EXPECT_EQ(IgnoredWords("001C:\\IMPORT  a b "), "a b");
}

}  // namespace
}  // namespace zefora
