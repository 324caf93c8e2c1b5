// The command line and the parameter string.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/command_line.h"
#include "run/parameter_string.h"

namespace zefora {
namespace {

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
    ReadCommandLine(&count, &parts, c.max_parts, "", c.line);
    EXPECT_EQ(count, c.count) << c.line;
    ASSERT_EQ(parts.size(), static_cast<size_t>(c.max_parts) + 1) << c.line;
    for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(parts[i + 1], c.parts[i]) << c.line << " part " << i + 1;
  }
}

TEST(ReadCommandLineTest, EmbeddingInAnyCaseFillsNothing) {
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
  ReadCommandLine(&count, &parts, 1, "given", "process");
  EXPECT_EQ(parts[1], "given");
}

TEST(ProcessCommandLineTest, JoinsTheArgumentsAfterTheProgramName) {
  const char* argv[] = {"zefora", "001C:\\A", "b c"};
  EXPECT_EQ(ProcessCommandLine(3, argv), "001C:\\A b c");
  EXPECT_EQ(ProcessCommandLine(1, argv), "");
}

// Columns 4-73 of a parameter string holding `folder`.
std::string WithFolder(const std::string& user, const std::string& folder, const std::string& archive = "") {
  std::string s = user + folder;
  if (!archive.empty()) {
    s.resize(73, ' ');
    s += archive;
  }
  return s;
}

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
  EXPECT_EQ(p.InputFilePath("CU-ANA"), "C:\\IMPORT\\CU 2023\\CU-ANA");
}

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
  EXPECT_EQ(ParseParameterString(WithFolder("001", "C:\\", "005")).archive_number_field, "005");
  EXPECT_EQ(ParseParameterString(WithFolder("001", "C:\\", "5")).archive_number_field, "5");
  EXPECT_EQ(ParseParameterString("001C:\\").archive_number_field, "");
}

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
      {"001C:\\IMPORT other words", ""},  // only the first word is the parameter string
      {"", "no parameter string"},
      {" 001C:\\IMPORT", "no parameter string"},
      {"01C:\\IMPORT", "three-digit user number"},
      {"ABCC:\\IMPORT", "three-digit user number"},
      {"9e9C:\\IMPORT", "three-digit user number"},
      {"-h", "three-digit user number"},
      {"001", "names no input folder"},
      {"0011:\\IMPORT", "names no input folder"},
  };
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
