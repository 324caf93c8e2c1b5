/*
 * Loads this program's settings from user management: both drives go into the login data, and the
 * working archive number goes into the record access, with "001" stored when none is kept. The
 * yes-or-no attributes share one reading rule. The archive folder is composed from the login data
 * and the work folders.
 */
#include "run/program_settings.h"

#include <cctype>
#include <variant>

#include "archive/archive_paths.h"
#include "archive/record_access.h"

namespace zefora {

// The drive text is cut or padded to exactly two characters: "C:\data" gives "C:", "D" gives "D "
// and an empty text gives two blanks.
std::string TwoCharacterDrive(const std::string& drive) {
  std::string two = drive.substr(0, 2);
  two.resize(2, ' ');
  return two;
}

void ProgramSettings::LoadProgramSettings() {
  UmProgram program = um_->GetProgram(kProgramKey, kProcAnno);
  login_->ArchiveDrive = TwoCharacterDrive(program.ArchiveDrive);

  // A value stored as text or as a 16-bit, 32-bit or floating number is padded as an archive
  // number; a value of any other kind leaves the archive number unchanged.
  UmValue stored = um_->GetProgramAttribute(kProgramKey, kProcAnno, std::string(kFileLavAttribute));
  if (IsNull(stored)) {
    // The attribute is written back from GetSysNumArc, so that it holds the archive number in the
    // form the record access keeps.
    access_->SetSysNumArc("001");
    um_->SetProgramAttribute(kProgramKey, kProcAnno, std::string(kFileLavAttribute), access_->GetSysNumArc());
  } else if (const auto* text = std::get_if<std::string>(&stored)) {
    access_->SetSysNumArc(PaddedArchiveNumber(*text));
  } else if (const auto* i16 = std::get_if<int16_t>(&stored)) {
    access_->SetSysNumArc(PaddedArchiveNumber(std::to_string(*i16)));
  } else if (const auto* i32 = std::get_if<int32_t>(&stored)) {
    access_->SetSysNumArc(PaddedArchiveNumber(std::to_string(*i32)));
  } else if (const auto* number = std::get_if<double>(&stored)) {
    // The number is cut toward zero before padding: 7.9 reads as "7".
    access_->SetSysNumArc(PaddedArchiveNumber(std::to_string(static_cast<long long>(*number))));
  }

  login_->KeyDrive = TwoCharacterDrive(program.KeyDrive);
}

namespace {

// Whether a yes-or-no attribute of this program is set.
bool AttributeSet(UserManagement* user_management, const char* attribute) {
  UmValue stored = user_management->GetProgramAttribute(kProgramKey, kProcAnno, std::string(attribute));
  if (const auto* text = std::get_if<std::string>(&stored)) {
    std::string word;
    for (char c : *text) {
      // Blanks anywhere are dropped and letters upper-cased, so " si " and "Y E S" both count as
      // set.
      if (c != ' ') word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word == "1" || word == "S" || word == "SI" || word == "Y" || word == "YES" || word == "TRUE";
  }
  if (const auto* i16 = std::get_if<int16_t>(&stored)) return *i16 != 0;
  if (const auto* i32 = std::get_if<int32_t>(&stored)) return *i32 != 0;
  if (const auto* number = std::get_if<double>(&stored)) return *number != 0;
  return false;
}

}  // namespace

bool InputFilesKnownCp1252(UserManagement* user_management) {
  return AttributeSet(user_management, kInputCp1252Attribute);
}

bool ImportAgainAllowed(UserManagement* user_management) { return AttributeSet(user_management, kImportAgainAttribute); }

std::string ProgramSettings::ArchiveNumberFolder(const std::string& archive_number) const {
  return DefaultArchiveNumberFolder(*login_, *folders_, archive_number);
}

}  // namespace zefora
