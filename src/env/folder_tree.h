// Creating a folder with every missing folder above it, on the suite's
// Windows paths.
#pragma once

#include <string>

#include "platform/host.h"

namespace zefora {

// True when the folder exists afterwards, or for an empty path or a drive
// root ("C:\"); missing parents are created first. False when a level
// cannot be made (a file in the way, no permission, an unmapped drive, a
// UNC share that is not there).
bool MakeFolderTree(const Host& host, const std::string& windows_path);

}  // namespace zefora
