#include "env/lock_files.h"

#include <cstdio>

#include "env/folder_tree.h"
#include "env/held_lock_file.h"
#include "env/settings.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/ini_text.h"
#include "platform/message_boxes.h"
#include "platform/wildcard.h"

namespace zefora {

namespace {

constexpr char kBoxTitle[] = "ZEFORA";

// A character a Windows file name cannot hold.
bool NotInFileName(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string FileNamePart(const std::string& text) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (NotInFileName(c)) {
      char buf[4];
      std::snprintf(buf, sizeof(buf), "%%%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

// The numeric value of a text as the suite reads it (Val): blanks skipped,
// an optional sign, then digits up to the first other character.
int64_t Val(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    if (text[i] < '0' || text[i] > '9') break;
    v = v * 10 + (text[i] - '0');
    if (v > (int64_t{1} << 40)) break;  // far beyond any user or process number
  }
  return negative ? -v : v;
}

// Reads "UserID" and "ProcessId" of section "Lock". False (with the reason)
// when the file cannot be read.
bool ReadLockOwner(Env* env, const std::string& host_path, std::string* user_id, std::string* process_id,
                   std::string* error) {
  std::string contents;
  Status s = env->ReadFile(host_path, &contents);
  if (!s.ok()) {
    *error = s.message();
    return false;
  }
  IniText ini(std::move(contents));
  *user_id = ini.Find("Lock", "UserID").value_or(std::string()).substr(0, 99);
  *process_id = ini.Find("Lock", "ProcessId").value_or(std::string()).substr(0, 99);
  return true;
}

}  // namespace

LockFiles::LockFiles(UserManagement* user_management, LockFileContext context)
    : um_(user_management), host_(user_management->host()), context_(std::move(context)) {}

LockFiles::~LockFiles() {
  for (auto& [key, entry] : held_locks_) ReleaseHeldLockFile(host_->env, &entry.stream);
}

bool LockFiles::HostPath(const std::string& windows_path, std::string* host_path) {
  return host_->drives != nullptr && !windows_path.empty() && host_->drives->ToHostPath(windows_path, host_path).ok();
}

std::string LockFiles::ProcessIdText() { return std::to_string(host_->env->ProcessId()); }

// ---- exclusive program lock ----

bool LockFiles::LockProgramExclusive(int32_t ProgramKey, int32_t ProcAnno) {
  UserManagerComponent* component = um_->UserManager();
  std::string code;
  int32_t id = 0;
  if (ProgramKey == -1) {
    code = um_->ProgramCode();
    UmProgramCollection programs = um_->LoggedUser().Programs();
    if (const UmProgram* p = programs.Item(code)) id = p->Id;
  } else {
    code = UserManagement::GetProgramCode(ProgramKey, ProcAnno);
    id = um_->GetProgram(ProgramKey, ProcAnno).Id;
  }
  bool granted = false;
  if (component != nullptr) {
    std::string workspace = um_->GetWorkspaceName();
    if (!workspace.empty()) {
      granted = component->LockOpExclusive(code + "_" + workspace);
    } else {
      granted = component->LockProgram(code, id, code + ".lck");
    }
  }
  if (granted) return true;
  um_->ShowUserMessage(kMsgOtherUsers, "", "");
  return false;
}

void LockFiles::UnlockProgramExclusive(int32_t ProgramKey, int32_t ProcAnno) {
  UserManagerComponent* component = um_->UserManager();
  if (component == nullptr) return;
  std::string code = ProgramKey == -1 ? um_->ProgramCode() : UserManagement::GetProgramCode(ProgramKey, ProcAnno);
  std::string workspace = um_->GetWorkspaceName();
  if (!workspace.empty()) {
    component->UnLockOpExclusive(code + "_" + workspace);
  } else {
    component->UnlockProgram(code);
  }
}

// ---- operation locks ----

int16_t LockFiles::EffectiveTable() {
  int16_t table = context_.current_table ? context_.current_table() : 0;
  if (context_.locks_declaration && context_.locks_declaration(table)) table = kTabRadice;
  return table;
}

std::string LockFiles::LockName(const std::string& lock_key, int32_t ProgramKey, int32_t ProcAnno,
                                const std::string& archive_number, int16_t table) {
  std::string code = ProgramKey == 0 ? um_->ProgramCode() : UserManagement::GetProgramCode(ProgramKey, ProcAnno);
  std::string archive = archive_number;
  if (archive.empty()) archive = context_.working_archive_number ? context_.working_archive_number() : "001";
  std::string location = context_.location_code ? context_.location_code(table) : "ARC";
  char table_digits[8];
  std::snprintf(table_digits, sizeof(table_digits), "%03d", (table % 1000 + 1000) % 1000);
  std::string key = FileNamePart(lock_key);
  if (location == "ARC") {
    if (table == kTabRadice) return FileNamePart(code) + "-" + FileNamePart(archive) + "-" + key + ".ope";
    return FileNamePart(code) + "-T" + table_digits + "-" + FileNamePart(archive) + "-" + key + ".ope";
  }
  return FileNamePart(code) + "-T" + table_digits + "-" + FileNamePart(location) + "-" + key + ".ope";
}

std::string LockFiles::LockFolder() {
  std::string drive = um_->login()->ArchiveDrive;
  while (!drive.empty() && drive.back() == ' ') drive.pop_back();
  return drive + "\\" + um_->GetInstallRoot(drive) + "\\Utenti\\Lock";
}

int16_t LockFiles::LockOperation(const std::string& lock_key, int32_t ProgramKey, int32_t ProcAnno,
                                 const std::string& archive_number) {
  int16_t table = EffectiveTable();
  const char* subject = table == kTabRadice ? "La dichiarazione " : "Il record ";
  std::string name = LockName(lock_key, ProgramKey, ProcAnno, archive_number, table);
  if (LockOperationInternal(name, ProcessIdText())) return 1;
  bool quiet = context_.no_msg_lock && context_.no_msg_lock();
  if (!quiet) {
    std::string holder;
    if (UserManagerComponent* component = um_->UserManager()) {
      std::string path = LockFolder() + "\\" + name;
      holder = component->GetLockUserName(path);
    }
    um_->ShowUserMessage(kMsgInUseBy, subject + lock_key, holder);
  }
  return 0;
}

int16_t LockFiles::UnlockOperation(const std::string& lock_key, int32_t ProgramKey, int32_t ProcAnno,
                                   const std::string& archive_number) {
  std::string name = LockName(lock_key, ProgramKey, ProcAnno, archive_number, EffectiveTable());
  std::string error_text;
  if (!UnlockOperationInternal(name, &error_text) && !error_text.empty()) {
    um_->ShowUserMessage(kMsgCallFailed, "UnlockOperationInternal", error_text);
    return 0;
  }
  return -1;
}

bool LockFiles::LockOperationInternal(const std::string& name, const std::string& process_id) {
  std::string folder = LockFolder();
  std::string path = folder + "\\" + name;
  int16_t state = CheckLockFile(path, process_id);
  if (state == 1) return false;
  if (state == -1) return true;

  std::string folder_text = folder;
  if (!FolderExists(*host_, &folder_text)) CreateFolderTree(folder);

  UmUser current;
  if (UserManagerComponent* component = um_->UserManager()) current = component->CurrentUser();
  std::unique_ptr<HeldLock> stream;
  if (!CreateLockFile(path, current.Id, current.name, &stream, process_id)) return false;
  held_locks_[UpperCp1252(path)] = HeldLockEntry{path, std::move(stream)};

  // Sweep the stale files of ended processes; held ones (ours included)
  // cannot be deleted and stay.
  for (const std::string& file : ListFiles(folder, "*.ope")) {
    if (!TryDeleteLockFile(file)) continue;
    auto it = held_locks_.find(UpperCp1252(file));
    if (it != held_locks_.end()) held_locks_.erase(it);
  }
  return true;
}

bool LockFiles::UnlockOperationInternal(const std::string& name, std::string* error_text) {
  error_text->clear();
  std::string path = LockFolder() + "\\" + name;
  std::string host_path;
  FileInfo info;
  if (HostPath(path, &host_path) && host_->env->GetFileInfo(host_path, &info).ok()) {
    std::string user_id, process_id;
    if (!ReadLockOwner(host_->env, host_path, &user_id, &process_id, error_text)) return false;
    if (Val(process_id) != host_->env->ProcessId() || Val(user_id) != um_->LoggedUser().Id) return false;
  }
  auto it = held_locks_.find(UpperCp1252(path));
  if (it == held_locks_.end()) return true;
  ReleaseHeldLockFile(host_->env, &it->second.stream);
  held_locks_.erase(it);
  return true;
}

int16_t LockFiles::CheckLockFile(const std::string& path, const std::string& process_id) {
  std::string host_path;
  if (!HostPath(path, &host_path)) return 0;  // nothing can be there
  FileInfo info;
  if (host_->env->GetFileInfo(host_path, &info).IsNotFound()) return 0;
  if (TryDeleteLockFile(path)) return 0;
  std::string user_id, owner_process, error;
  if (!ReadLockOwner(host_->env, host_path, &user_id, &owner_process, &error)) return 1;
  int32_t current_id = 0;
  if (UserManagerComponent* component = um_->UserManager()) current_id = component->CurrentUser().Id;
  if (current_id != Val(user_id) || process_id != owner_process) return 1;
  return -1;
}

bool LockFiles::CreateLockFile(const std::string& path, int32_t user_id, const std::string& user_name,
                               std::unique_ptr<HeldLock>* stream, const std::string& process_id) {
  stream->reset();
  if (user_id == 0) {
    host_->boxes->Show("CreateLockFile: UserId = 0", kBoxTitle, kMbOk | kMbIconWarning);
    return false;
  }
  int64_t pid = Val(process_id);
  if (pid == 0) {
    host_->boxes->Show("CreateLockFile: ProcessId = 0", kBoxTitle, kMbOk | kMbIconWarning);
    return false;
  }
  std::string host_path;
  Status s = host_->drives != nullptr ? host_->drives->ToHostPath(path, &host_path) : Status::NotFound("no drives");
  if (s.ok()) {
    s = TakeHeldLockFile(host_->env, host_path, LockFileContents(user_id, user_name, static_cast<int>(pid)), stream);
  }
  if (s.IsBusy()) return false;  // another process took this name first: a plain refusal
  if (!s.ok()) {
    // Run-time error numbers: 76 path not found, 70 permission denied, 75 other access errors.
    int number = s.IsNotFound() ? 76 : s.code() == Status::Code::kPermission ? 70 : 75;
    host_->boxes->Show("CreateLockFile: Errore: " + std::to_string(number) + " " + s.message(), kBoxTitle,
                       kMbOk | kMbIconWarning);
    return false;
  }
  return true;
}

bool LockFiles::TryDeleteLockFile(const std::string& path) {
  std::string host_path;
  if (!HostPath(path, &host_path)) return false;
  return DeleteStaleLockFile(host_->env, host_path).ok();
}

bool LockFiles::CreateFolderTree(const std::string& path) { return MakeFolderTree(*host_, path); }

std::vector<std::string> LockFiles::ListFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> files;
  std::string host_folder;
  if (!HostPath(folder, &host_folder)) return files;
  std::vector<std::string> names;
  if (!host_->env->ListDir(host_folder, &names).ok()) return files;
  for (const std::string& host_name : names) {
    FileInfo info;
    if (!host_->env->GetFileInfo(host_folder + "/" + host_name, &info).ok() || info.is_directory) continue;
    std::string name;
    Utf8ToCp1252(host_name, &name);
    if (!pattern.empty() && !MatchesWildcard(name, pattern)) continue;
    std::string joined = folder;
    if (joined.empty() || joined.back() != '\\') joined += '\\';
    files.push_back(joined + name);
  }
  return files;
}

}  // namespace zefora
