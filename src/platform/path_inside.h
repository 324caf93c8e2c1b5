// Where a folder leads, and whether that is inside the installation.
//
// The program writes its logs, reject files, lock files and archives into
// folders of the installation. A symbolic link planted in their place (the
// folder itself, or one above it) would make it write files that hold
// fiscal codes and amounts somewhere else. Before it writes there, the run
// resolves every link of the folder's path and requires the place it leads
// to to lie inside one of the installation's roots: the host folder of each
// drive and share of the prefix (DriveMap::HostRoots), and where the
// record manager is told to keep its data sets. Links that stay inside
// (a drive's own link, a folder linked to another drive) keep working.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

// OK when host folder `path`, every symbolic link in it resolved
// (Env::ResolvePath: a link to nowhere counts as where it points), is one of
// `roots` or lies below one (each root resolved the same way; a root that
// cannot be resolved counts for nothing). Otherwise Permission, whose
// message names `path` and where it leads ("<path> leads to <place>,
// outside the installation"); `*leads_to` (when given) is set to that place
// whenever the resolution succeeds. When the resolution fails, its error.
Status CheckLeadsInside(Env* env, const std::string& path, const std::vector<std::string>& roots,
                        std::string* leads_to = nullptr);

// True when host path `path` is `root` or lies below it (both absolute,
// without "." or ".." and without a trailing '/', except "/" itself).
bool IsSameOrBelow(const std::string& path, const std::string& root);

}  // namespace zefora
