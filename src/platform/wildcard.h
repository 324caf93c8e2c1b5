// Wildcard patterns of a directory search, as the suite writes them:
// '*' stands for any run of characters (none included), '?' for exactly one;
// letters compare without regard to case (CP1252 upper-casing).
#pragma once

#include <string_view>

namespace zefora {

bool MatchesWildcard(std::string_view name, std::string_view pattern);

}  // namespace zefora
