// Reduced hooks: where the suite's interactive programs have features
// (document windows, grids, version checks) the shared routines ask a hook;
// this program has none of those features, and the hooks answer here.
#pragma once

#include <string_view>

namespace zefora {

// Comparison of two version texts for the table-file update: every pair is
// equal (0), so the update is decided by the build numbers alone.
inline int CompareVersions(std::string_view /*version1*/, std::string_view /*version2*/) { return 0; }

// Whether the open document already holds the declaration's lock: there is
// no open document, so the operation lock file is always taken.
inline bool DocumentLocksDeclaration() { return false; }

}  // namespace zefora
