// Where zefora-demo-install takes the parts it installs, found from where the
// tool itself lies, so that a tree installed under any prefix (or unpacked
// from the package) works with no path of the build compiled in:
//
//   installed     <bindir>/zefora-demo-install, <bindir>/zefora-regcomp,
//                 <datadir>/zefora/{procedure,samples,reference}/...,
//                 <libdir>/zefora/libzefora_{recman,usermgmt}.so.N; the steps
//                 from bindir to the other two are fixed when the project is
//                 configured and are relative ("../share/zefora").
//   build folder  the build writes zefora-build-layout.ini beside the tool:
//                 "name=path" lines, each path relative to the tool's folder.
//                 An installed tree has no such file.
#pragma once

#include <string>

#include "demo_install/demo_installer.h"
#include "platform/env.h"
#include "platform/status.h"

namespace zefora::demo {

// The name of the build folder's layout file beside the executable.
inline constexpr char kBuildLayoutFile[] = "zefora-build-layout.ini";

// The relative steps of an installed tree, from the folder of the programs.
struct InstalledLayout {
  std::string data_dir;          // e.g. "../share/zefora"
  std::string component_dir;     // e.g. "../lib/zefora/components"
  std::string recman_file;       // e.g. "libzefora_recman.so.1"
  std::string usermgmt_file;     // e.g. "libzefora_usermgmt.so.1"
};

// Fills *sources for the executable at host path `executable` (absolute,
// links resolved): from the layout file beside it when there is one,
// otherwise from `installed`. Paths that exist come back with their links
// and ".." resolved; whether each part is there is the installer's check.
Status LocateDemoSources(Env* env, const std::string& executable, const InstalledLayout& installed,
                         DemoSources* sources);

}  // namespace zefora::demo
