// The folders a run writes into lead inside the installation.
//
// The run log (ARCHIVI\LOG), the reject files (ARCHIVI\ELAB\REJECT) and the
// lock files (\Utenti\Lock of the installation root) hold fiscal codes,
// amounts and user names. A symbolic link planted in the place of one of
// these folders, or of a folder above it, would make the run write them
// somewhere else. Before the run writes there, each folder's links are
// resolved: a folder that leads outside the host folders of the prefix's
// drives and shares (path_inside.h) ends the run, before any line is
// imported, with one message naming the folder and where it leads. The
// archive folder of the data sets is checked by the record manager when it
// opens them.
#pragma once

#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/env.h"

namespace zefora {

// Empty when each of `windows_paths` (folders, or a file such as the run
// log) leads inside the drives and shares of `drives` (a path without a host
// path is passed over: nothing is written there either); otherwise the
// message, in UTF-8, about the first that does not, or whose links cannot be
// resolved.
std::string PathLeadingOutside(Env* env, const DriveMap& drives, const std::vector<std::string>& windows_paths);

}  // namespace zefora
