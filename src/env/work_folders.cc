/*
 * Derives the run's folders: ProcFolder is the current folder minus its first two characters
 * (empty when it has two or fewer), and the rest nest under ProcFolder\ARCHIVI.
 */
#include "env/work_folders.h"

namespace zefora {

WorkFolders WorkFolders::FromCurrentFolder(const std::string& current_folder) {
  WorkFolders f;
  f.ProcFolder = current_folder.size() > 2 ? current_folder.substr(2) : std::string();
  f.ArchiveFolder = f.ProcFolder + "\\ARCHIVI";
  f.LogFolder = f.ArchiveFolder + "\\LOG";
  f.ElabFolder = f.ArchiveFolder + "\\ELAB";
  f.TmpFolder = f.ArchiveFolder + "\\TMP";
  f.CfgFolder = f.ArchiveFolder + "\\CFG";
  f.ArchiveNumberTemplate = f.ArchiveFolder + "\\xxx";
  return f;
}

}  // namespace zefora
