// The procedure folder: the folder a run starts in, which holds the
// procedure's catalogue, vector tables and messages, with the archives in
// its ARCHIVI folder. What marks one, and where the procedure folders of
// the installations registered on a workstation lie.
//
// A run checks its folder with IsProcedureFolder before it creates anything
// (the log, the ARCHIVI folders), and the tools find an installation's
// procedure folder without being told its layout.
#pragma once

#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace zefora {

// The file every procedure folder holds: the vector table of CER, the first
// of the procedure's files that a run loads.
inline constexpr char kProcedureMarkFile[] = "VET_CER.TAB";

// True when the host folder `host_folder` holds kProcedureMarkFile (its
// name in any case) as a regular file.
bool IsProcedureFolder(Env* env, const std::string& host_folder);

// The installation roots that the registry names (the RootPath value of
// each drive letter, "S:" = "NARO-STD"), as Windows paths ending with "\"
// ("S:\NARO-STD\"), in drive-letter order.
std::vector<std::string> RegisteredInstallRoots(const Registry& registry);

// The procedure folders (Windows paths, without a trailing "\") at most
// two folder levels below the installation root `root` (a Windows path):
// "S:\NARO-STD\2023\CU-2023". Sorted; empty when the root cannot be read.
std::vector<std::string> ProcedureFoldersUnder(Env* env, const DriveMap& drives, const std::string& root);

// The procedure folders of every installation the registry names, root by
// root.
std::vector<std::string> RegisteredProcedureFolders(Env* env, const DriveMap& drives, const Registry& registry);

}  // namespace zefora
