/*
 * Runs a table of names and patterns through MatchesWildcard, covering case-blind letters, '?' as
 * exactly one character, '*' matching none or many, and a pattern longer than the name.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(WildcardTest, MatchesAsADirectorySearch) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"CU-ANA.TXT", "CU-ANA.*", true},     {"cu-ana.txt", "CU-ANA.*", true},
      {"CU-ANA", "CU-ANA.*", false},        {"A0001.ope", "A????.OPE", true},
      {"A001.ope", "A????.OPE", false},     {"X", "*", true},
      {"", "*", true},                      {"abc", "a*c", true},
      {"abxbc", "a*bc", true},              {"abc", "a*d", false},
      {"\xE0" "B", "\xC0" "?", true},       {"AB", "ABC", false},
  };
  // A failing row prints its name and pattern, so the broken case is named.
  for (const Case& c : cases) EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
}  // namespace zefora
