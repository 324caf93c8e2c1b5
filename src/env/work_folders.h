// WorkFolders: the run's working folders, Windows paths without a drive.
//
// Derived once at the start of the run from the current folder. Users put a
// drive in front: the archive drive for the archives and the working-file
// folders, the program's or the current drive for the procedure folder.
#pragma once

#include <string>

namespace zefora {

struct WorkFolders {
  std::string ProcFolder;             // current folder without "X:"
  std::string ArchiveFolder;          // ProcFolder\ARCHIVI
  std::string LogFolder;              // ArchiveFolder\LOG   (working files of kind 0)
  std::string ElabFolder;             // ArchiveFolder\ELAB  (kind 1)
  std::string TmpFolder;              // ArchiveFolder\TMP   (kind 2)
  std::string CfgFolder;              // ArchiveFolder\CFG   (kind 3)
  std::string ArchiveNumberTemplate;  // ArchiveFolder\xxx, "xxx" standing for an archive number

  // The folders of a run whose current folder is `current_folder`, a
  // Windows path such as "C:\NARO\CER2023": ProcFolder is that text without
  // its first two characters ("\NARO\CER2023").
  static WorkFolders FromCurrentFolder(const std::string& current_folder);
};

}  // namespace zefora
