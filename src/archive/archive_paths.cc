/*
 * Builds the Windows paths of the files a table describes and creates the folders they go in.
 * GetFilePath picks the folder from the trimmed, upper-cased PATH kind (TAB, ARC, TMP, DB_, OLD),
 * using the login's archive drive and the work folders. ArchiveNumberFolder writes the archive
 * number into the template unless a hook supplies the folder. Hooks can also give the shared
 * database folder and replace any finished path. CreateArchiveFolders makes each folder these
 * paths can point into.
 */
#include "archive/archive_paths.h"

#include "archive/make_path.h"
#include "platform/cp1252.h"
#include "platform/env.h"

namespace zefora {

namespace {

// Only blanks are trimmed, not tabs; an all-blank text gives an empty string.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

void ReplaceFirst(std::string* text, const std::string& what, const std::string& with) {
  size_t at = text->find(what);
  if (at != std::string::npos) text->replace(at, what.size(), with);
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCaseCp1252(text.substr(0, prefix.size()), prefix);
}

// The last two digits of the user number, with a leading zero below 10.
std::string UserDigits(int16_t user_number) {
  // Keeps the last two digits of the absolute value: 7 gives "07", 1234 gives "34", -5 gives "05".
  int n = user_number < 0 ? -user_number : user_number;
  n %= 100;
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

std::string PaddedArchiveNumber(const std::string& archive_number) {
  // Only one or two digits are padded: "7" becomes "007", "42" becomes "042"; empty, longer or
  // non-digit text comes back unchanged.
  const bool short_number = !archive_number.empty() && archive_number.size() < 3 &&
                            archive_number.find_first_not_of("0123456789") == std::string::npos;
  return short_number ? std::string(3 - archive_number.size(), '0') + archive_number : archive_number;
}

std::string DefaultArchiveNumberFolder(const LoginData& login, const WorkFolders& folders,
                                       const std::string& archive_number) {
  // An empty number stands for the first archive, "001".
  std::string number = archive_number.empty() ? "001" : PaddedArchiveNumber(archive_number);
  std::string folder = login.ArchiveDrive + folders.ArchiveNumberTemplate;
  // The placeholder is the "xxx" that ends the template.
  size_t start = folder.size() >= 3 ? folder.size() - 3 : 0;
  // Example: a template ending "ARCxxx" with number "042" ends "ARC042"; a fourth digit finds no
  // room and is dropped.
  for (size_t i = 0; i < number.size() && start + i < folder.size(); ++i) folder[start + i] = number[i];
  return folder;
}

ArchivePaths::ArchivePaths(Host* host, MessageService* messages, const LoginData* login,
                           const WorkFolders* folders, ArchivePathHooks hooks)
    : host_(host), messages_(messages), login_(login), folders_(folders), hooks_(std::move(hooks)) {}

std::string ArchivePaths::ArchiveNumberFolder(const std::string& archive_number) const {
  // When set, the hook's folder is used in place of the template.
  if (hooks_.ArchiveNumberFolder) return hooks_.ArchiveNumberFolder(archive_number);
  return DefaultArchiveNumberFolder(*login_, *folders_, archive_number);
}

std::string ArchivePaths::ExtraArchiveFolder() const {
  return hooks_.ExtraArchiveFolder ? hooks_.ExtraArchiveFolder() : std::string();
}

std::string ArchivePaths::TemporaryName(std::string name) const {
  // Example: "TMPxx.DAT" for user 7 in process 4321 becomes "TMP07_4321.DAT"; names starting
  // "MULTI_" (any case) or without a period get no process id.
  ReplaceFirst(&name, "xx", UserDigits(login_->UserNumber));
  size_t period = name.find('.');
  if (period != std::string::npos && !StartsWithIgnoringCase(name, "MULTI_")) {
    name.insert(period, "_" + std::to_string(host_->env->ProcessId()));
  }
  return name;
}

std::string ArchivePaths::GetFilePath(const DesFile& file, const std::string& sys_num_arc) const {
  std::string name = Trim(file.NAME);
  std::string kind = UpperCp1252(Trim(file.PATH));
  std::string path;
  // An unknown kind leaves the path empty unless the override gives one.
  if (kind == "TAB") {
    path = login_->ArchiveDrive + folders_->ArchiveFolder + "\\" + name;
  } else if (kind == "ARC") {
    path = ArchiveNumberFolder(sys_num_arc) + "\\" + name;
  } else if (kind == "TMP") {
    path = ArchiveNumberFolder(sys_num_arc) + "\\" + TemporaryName(name);
  } else if (kind == "DB_") {
    // Without the hook, a DB_ file's path is just a backslash and its name.
    std::string shared = hooks_.SharedDatabaseFolder ? hooks_.SharedDatabaseFolder() : std::string();
    path = shared + "\\" + name;
  } else if (kind == "OLD") {
    // Only the first "xxx" is replaced, with the number as given, not padded.
    if (file.DB != 0) ReplaceFirst(&name, "xxx", sys_num_arc);
    path = ArchiveNumberFolder(sys_num_arc) + "\\" + name;
  }
  if (hooks_.ArchivePathOverride) {
    std::string replaced = hooks_.ArchivePathOverride(kind, path);
    // An empty answer from the override keeps the computed path.
    if (!replaced.empty()) path = replaced;
  }
  return path;
}

void ArchivePaths::MakePath(const std::string& path) const { zefora::MakePath(*host_, messages_, path); }

void ArchivePaths::CreateArchiveFolders(const std::string& sys_num_arc) const {
  const std::string& drive = login_->ArchiveDrive;
  MakePath(drive + folders_->ProcFolder);
  MakePath(drive + folders_->ArchiveFolder);
  // With no template there is no number folder to make.
  if (!folders_->ArchiveNumberTemplate.empty()) MakePath(ArchiveNumberFolder(sys_num_arc));
  if (hooks_.SharedDatabaseFolder) MakePath(hooks_.SharedDatabaseFolder());
  // The logs and the reject files hold fiscal codes and amounts.
  zefora::MakePath(*host_, messages_, drive + folders_->LogFolder, kPrivateFolderMode);
  zefora::MakePath(*host_, messages_, drive + folders_->ElabFolder, kPrivateFolderMode);
  MakePath(drive + folders_->TmpFolder);
  MakePath(drive + folders_->CfgFolder);
}

}  // namespace zefora
