// TableUpdate (LIB_COPYTAB): brings the procedure's table files up to date
// from its setup folder.
//
// A release of the procedure ships its table files in the SETUP folder next
// to the program, listed in SETUP\Setup.Xml:
//
//   <Files><Releases>
//     <Release VALUE="2.1.0.0">
//       <File VALUE="TAB\NAZIONI.DAT" OVERWRITE="Y" READONLY="Y"/>
//       <File VALUE="COMUNI.DAT" ORVODB="Y"/>
//     </Release>
//   </Releases></Files>
//
// (element names of releases and files are free; attribute names are
// compared without regard to case, by their local name). When LASTVER.INI
// of the procedure ([APPLICATION] BUILD) names a newer build than ArcVer.Ini
// of the archives ([ARCHIVE] BUILD), every release's files are copied, under
// the program's exclusive lock, into the archives folder (or, for ORVODB
// files, from the shared database's setup folder into the shared database
// folder), each copy logged in COPYTAB.LOG of the log folder; ArcVer.Ini
// takes the application's version and build only when every file was
// copied or left alone by rule, so a failed update is tried again whole at
// the next run.
//
// A file name in Setup.Xml is outside input: a name that is absolute, names
// a drive or climbs out of its folders with ".." is not copied; it is logged
// as a failed copy and counts as a failure.
//
// Paths are the suite's Windows paths (CP1252).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "env/login_data.h"
#include "env/messages.h"
#include "env/user_manager_component.h"
#include "env/work_folders.h"
#include "platform/host.h"

namespace zefora {

class LockFiles;

// What the update needs from the run; owned by the run context.
struct TableUpdateContext {
  Host* host = nullptr;
  MessageService* messages = nullptr;    // 90045 when ArcVer.Ini cannot be written
  const LoginData* login = nullptr;      // ArchiveDrive
  const WorkFolders* folders = nullptr;  // ProcFolder, ArchiveFolder, LogFolder
  // User management's program objects: program 16, the suite's shared
  // database, gives the ORVODB folders.
  std::function<UmProgram(int32_t program_key, int32_t proc_anno)> GetProgram;
  // The exclusive program lock (LockFiles::LockProgramExclusive /
  // UnlockProgramExclusive); a refusal has shown message 90012.
  std::function<bool(int32_t program_key, int32_t proc_anno)> LockProgramExclusive;
  std::function<void(int32_t program_key, int32_t proc_anno)> UnlockProgramExclusive;
  // The record access's MakePath: creates a folder and every missing level
  // above it, reporting a failure with message 95205. Unset: no folder is
  // created, and a copy into a missing subfolder fails (and is logged).
  std::function<void(const std::string& folder)> MakePath;
};

// Binds the context's exclusive lock to the run's lock files.
void UseLockFiles(LockFiles* lock_files, TableUpdateContext* context);

// The box texts of the update (error icon; neither ends the program).
constexpr char kSetupXmlUnreadable[] = "Errore nella lettura del file Setup.Xml";
constexpr char kTableCopyFailed[] =
    "Copia dei files delle tabelle non avvenuta. Riavviare tutte le postazioni client/server e riaccedere al "
    "programma.";

// Version and build as LASTVER.INI and ArcVer.Ini record them.
struct VersionInfo {
  std::string version = "0.0.0.0";
  int16_t build = 0;
};

class TableUpdate {
 public:
  explicit TableUpdate(TableUpdateContext context) : context_(std::move(context)) {}

  // True when the archives are up to date afterwards, or there is nothing
  // to do (no SETUP folder, no Setup.Xml, archive build not older); false
  // when the update was not made (the lock refused, a file not copied).
  bool UpdateTables(const std::string& program_drive);

  // Copies the files of every applicable release listed in
  // `setup_folder`\Setup.Xml into `archive_folder`. True when every listed
  // file was copied or left alone by rule; ArcVer.Ini is written then.
  bool CopyTables(const std::string& setup_folder, const std::string& archive_folder, const std::string& app_version,
                  const std::string& arc_version, int16_t app_build, bool ByBuildOnly);

  // Whether the release `release_value` is applied: never for an empty
  // value; with versions that compare equal, exactly when ByBuildOnly.
  static bool ReleaseApplies(const std::string& app_version, const std::string& arc_version,
                             const std::string& release_value, int16_t app_build, bool ByBuildOnly);

  // Reads VERSION and BUILD of `section` of an INI file, with the defaults
  // when the file or a key is missing. BUILD is its numeric value rounded
  // to an integer and held to the 16-bit signed range.
  VersionInfo ReadVersion(const std::string& ini_file, const std::string& section) const;

  // A Setup.Xml file name that may be copied: relative, without a drive,
  // not climbing out of its folder with "..".
  static bool IsSafeRelativeName(std::string_view name);

 private:
  // The log line's date and time: "dd/MM/yyyy hh:mm:ss".
  std::string LogTimestamp() const;
  void AppendLogLine(const std::string& log_path, const std::string& line) const;
  // One file of a release; false when it failed (logged). The destination,
  // with every symbolic link on its way resolved, must lie inside `boundary`.
  bool CopyOneFile(const std::string& log_path, const std::string& name, bool overwrite, bool read_only,
                   const std::string& source_folder, const std::string& destination_folder,
                   const std::string& boundary);
  // Whether the Windows path `destination`, links resolved, lies inside the
  // Windows folder `boundary` (links resolved too).
  bool StaysInside(const std::string& destination, const std::string& boundary) const;

  TableUpdateContext context_;
};

}  // namespace zefora
