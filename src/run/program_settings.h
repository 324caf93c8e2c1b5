// ProgramSettings (STARTPR_): this program's own settings and the answers it
// gives the shared routines that ask the running program.
//
// LoadProgramSettings is called by the login when the program settings are
// asked for; the three folder hooks are asked by the record layer.
#pragma once

#include <cstdint>
#include <string>

#include "env/login_data.h"
#include "env/user_management.h"
#include "env/work_folders.h"

namespace zefora {

class RecordAccess;

// The program key and year selector of this program (CER2023).
inline constexpr int32_t kProgramKey = 46;
inline constexpr int32_t kProcAnno = 1;
// The user-management attribute holding the working archive number.
inline constexpr char kFileLavAttribute[] = "FileLav";
// The user-management attribute saying that the procedure's input files are
// known to be CP1252 text, so that a file whose bytes also read as UTF-8 is
// imported as it is instead of being refused. Off unless set.
inline constexpr char kInputCp1252Attribute[] = "InputCP1252";
// The user-management attribute that lets a run import CU-AUT and CU-PRO
// files that an earlier run imported completely into the same archive
// number (as `zefora --again` does), for a suite that starts the program
// without options. Off unless set.
inline constexpr char kImportAgainAttribute[] = "ImportAgain";

class ProgramSettings {
 public:
  // All objects outlive this one.
  ProgramSettings(UserManagement* user_management, LoginData* login, const WorkFolders* folders,
                  RecordAccess* access)
      : um_(user_management), login_(login), folders_(folders), access_(access) {}

  // From the program object of key 46: the archive drive and the key drive
  // (two characters each) into LoginData, and the working archive number
  // from the attribute "FileLav", which receives "001" when absent.
  void LoadProgramSettings();

  // ArchiveDrive + the archives folder + "\" + the archive number ("001"
  // when empty), at most three characters of it.
  std::string ArchiveNumberFolder(const std::string& archive_number) const;
  // No extra folder before an archive file is created.
  std::string ExtraArchiveFolder() const { return std::string(); }
  // The composed archive path is kept.
  std::string ArchivePathOverride(const std::string& /*kind*/, const std::string& /*path*/) const {
    return std::string();
  }

 private:
  UserManagement* um_;
  LoginData* login_;
  const WorkFolders* folders_;
  RecordAccess* access_;
};

// True when the attribute kInputCp1252Attribute of this program (the
// user's own value, else the one for every user) is set: "1", "S", "SI",
// "Y", "YES" or "TRUE" in any case, or a number other than 0.
bool InputFilesKnownCp1252(UserManagement* user_management);
// True when the attribute kImportAgainAttribute is set, read the same way.
bool ImportAgainAllowed(UserManagement* user_management);

// A drive text as LoginData keeps it: two characters, blank-padded or cut.
std::string TwoCharacterDrive(const std::string& drive);

}  // namespace zefora
