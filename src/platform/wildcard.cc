/*
 * Matches a name against a '*'/'?' pattern in one greedy pass that backtracks only to the last
 * star.
 */
#include "platform/wildcard.h"

#include "platform/cp1252.h"

namespace zefora {

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpperCp1252(pattern[p]) == UpperCp1252(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more name character: "abxbc" against "a*bc" retries
      // from x.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace zefora
