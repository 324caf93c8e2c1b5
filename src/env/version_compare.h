// Version texts of shared components: comparison and LASTVER.INI.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace zefora {

// Compares two dotted version texts part by part from the left:
// 0 equal, 1 the first is lower, -1 the first is higher, -2 not comparable
// (a part that is not a number, or a different number of parts; an empty
// text against a non-empty one). Two empty texts are equal. Parts are
// compared as whole numbers of any size.
int16_t VersionCompare(const std::string& a, const std::string& b);

// Reads section "APPLICATION" of the LASTVER.INI at `path` (a Windows
// path): *version from "VERSION" ("0.0.0.0" when blank or missing) and
// *build from "Build" ("0" when blank or missing), 100 characters each.
void ReadAppVersion(const Host& host, const std::string& path, std::string* version, std::string* build);

}  // namespace zefora
