// The run report's texts: JSON strings, and host texts that are not UTF-8.
#include "run/run_report.h"

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(RunReportTest, TextsBecomeValidJsonStrings) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"C:\\IMPORT\\", "\"C:\\\\IMPORT\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {std::string("\x01\x1b\x7f", 3), "\"\\u0001\\u001b\\u007f\""},
      {"Citt\xC3\xA0", "\"Citt\xC3\xA0\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  // A text that is not UTF-8 is read as CP1252.
  EXPECT_EQ(ReportText("Citt\xE0"), "Citt\xC3\xA0");
  EXPECT_EQ(ReportText("Citt\xC3\xA0"), "Citt\xC3\xA0");
  EXPECT_EQ(ReportText("cut \xC3"), "cut \xC3\x83");
}

}  // namespace
}  // namespace zefora
