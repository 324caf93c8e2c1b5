// ArchivePaths: where the archive files and the procedure's folders lie.
//
// GetFilePath composes the Windows path of archive file F from its catalogue
// entry (NAME, PATH, DB) by its location kind:
//   "TAB"  ArchiveDrive + ArchiveFolder + "\" + name
//   "ARC"  ArchiveNumberFolder(SysNumArc) + "\" + name
//   "TMP"  as "ARC"; in the name, the first "xx" becomes the last two digits
//          of the user number ("07" for user 7) and, unless the name begins
//          with "MULTI_" (any case), "_" + the process number goes before its
//          first period: ABCxx.DAT -> ABC07_4242.DAT
//   "DB_"  the suite's shared database folder + "\" + name
//   "OLD"  ArchiveNumberFolder(SysNumArc) + "\" + name, the name's first
//          "xxx" replaced by SysNumArc when the file's DB is not 0
// Any other kind gives the empty text. The replacements act on the file name
// only, so a folder whose name holds "xx" or a period keeps it. Last, the
// hook ArchivePathOverride may replace the path. The record manager keeps
// the data itself; this path serves the exclusive-open test of the record
// access.
//
// CreateArchiveFolders makes the procedure's folders when missing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/catalogue.h"
#include "env/login_data.h"
#include "env/messages.h"
#include "env/work_folders.h"
#include "platform/host.h"

namespace zefora {

// What the record layer asks of the start-of-procedure module and of user
// management about folders. Every hook may be left unset.
struct ArchivePathHooks {
  // The folder of one archive number ("C:\P\ARCHIVI\005"). Unset:
  // DefaultArchiveNumberFolder.
  std::function<std::string(const std::string& archive_number)> ArchiveNumberFolder;
  // A folder to make before an archive file is created; empty for none.
  // Unset: none.
  std::function<std::string()> ExtraArchiveFolder;
  // Asked with the location kind and the composed path; a non-empty answer
  // replaces the path. Unset: the path stays.
  std::function<std::string(const std::string& kind, const std::string& path)> ArchivePathOverride;
  // The suite's shared database folder: the archive drive and CompletePath
  // of user-management program 16. Unset: empty.
  std::function<std::string()> SharedDatabaseFolder;
};

// An archive number as its folder names it: a number of one or two digits
// zero-padded to three ("5" and "05" are "005"); any other text as it is.
std::string PaddedArchiveNumber(const std::string& archive_number);

// ArchiveDrive + ArchiveNumberTemplate with the template's final "xxx"
// overwritten by `archive_number` ("001" when empty, zero-padded when it is
// one or two digits) as far as the number reaches, never beyond the end of
// the text: C:, \P\ARCHIVI\xxx and 005 (or 5) give C:\P\ARCHIVI\005; a
// longer number is cut to three characters.
std::string DefaultArchiveNumberFolder(const LoginData& login, const WorkFolders& folders,
                                       const std::string& archive_number);

class ArchivePaths {
 public:
  // Every pointer must outlive the object; `messages` may be null.
  ArchivePaths(Host* host, MessageService* messages, const LoginData* login, const WorkFolders* folders,
               ArchivePathHooks hooks = {});

  ArchivePathHooks& hooks() { return hooks_; }

  // The folder of an archive number, through the hook.
  std::string ArchiveNumberFolder(const std::string& archive_number) const;
  // The extra folder to make before a create; empty for none.
  std::string ExtraArchiveFolder() const;

  // The path of the archive file described by `file` (see above).
  std::string GetFilePath(const DesFile& file, const std::string& sys_num_arc) const;

  // MakePath through this object's host and messages.
  void MakePath(const std::string& path) const;

  // Makes, in this order: ArchiveDrive + ProcFolder; ArchiveDrive +
  // ArchiveFolder; when ArchiveNumberTemplate is set, the folder of archive
  // `sys_num_arc`; the shared database folder; ArchiveDrive + the log, work,
  // temporary and configuration folders.
  void CreateArchiveFolders(const std::string& sys_num_arc) const;

 private:
  std::string TemporaryName(std::string name) const;

  Host* host_;
  MessageService* messages_;
  const LoginData* login_;
  const WorkFolders* folders_;
  ArchivePathHooks hooks_;
};

}  // namespace zefora
