#include "env/lock_files.h"

#include <string_view>

#include "env/folder_tree.h"
#include "env/held_lock_file.h"
#include "env/settings.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/message_boxes.h"
#include "platform/wildcard.h"

namespace zefora {

namespace {

constexpr char kBoxTitle[] = "ZEFORA";

// A character a Windows file name cannot hold.
bool NotInFileName(unsigned char c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

// Appends `text` to *out with the characters a file name cannot hold
// written as "%XX".
void AppendFileNamePart(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (NotInFileName(c)) {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    } else {
      out->push_back(ch);
    }
  }
}

// The lock file `name` in the Windows folder `folder`.
std::string JoinWindowsPath(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).push_back('\\');
  path.append(name);
  return path;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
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

// How often the sweep for stale files of ended processes runs at most: it
// is housekeeping (the check of a name deletes a stale file of that name on
// its own), so a run that takes thousands of locks a second lists the
// folder once a second, not once a lock.
constexpr uint64_t kSweepIntervalMs = 1000;

// The folder part of a Windows path ("" when it has none).
std::string WindowsFolderOf(const std::string& path) {
  size_t sep = path.find_last_of('\\');
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// `s` with `context` in front of its message, of the same kind.
Status InContext(const Status& s, const std::string& context) {
  std::string msg = context + s.message();
  switch (s.code()) {
    case Status::Code::kNotFound: return Status::NotFound(msg);
    case Status::Code::kPermission: return Status::Permission(msg);
    case Status::Code::kBusy: return Status::Busy(msg);
    case Status::Code::kAlreadyExists: return Status::AlreadyExists(msg);
    case Status::Code::kInvalid: return Status::Invalid(msg);
    default: return Status::IoError(msg);
  }
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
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

const LockFiles::Folder& LockFiles::CurrentFolder() {
  const std::string& drive = um_->login()->ArchiveDrive;
  if (folder_.derived && folder_.archive_drive == drive) return folder_;
  folder_ = Folder();
  folder_.derived = true;
  folder_.archive_drive = drive;
  std::string letter = drive;
  while (!letter.empty() && letter.back() == ' ') letter.pop_back();
  folder_.windows = letter + "\\" + um_->GetInstallRoot(letter) + "\\Utenti\\Lock";
  if (!HostPath(folder_.windows, &folder_.host)) folder_.host.clear();
  return folder_;
}

bool LockFiles::HostLockPath(const std::string& windows_path, std::string* host_path) {
  const Folder& folder = CurrentFolder();
  const std::string& w = folder.windows;
  if (!folder.host.empty() && windows_path.size() > w.size() + 1 && windows_path[w.size()] == '\\' &&
      windows_path.compare(0, w.size(), w) == 0) {
    std::string_view name = std::string_view(windows_path).substr(w.size() + 1);
    if (name.find_first_of("\\/") == std::string_view::npos && name != "." && name != "..") {
      // A name of ASCII characters is the same text in UTF-8.
      host_path->clear();
      host_path->reserve(folder.host.size() + 1 + name.size());
      host_path->append(folder.host).push_back('/');
      if (IsAscii(name)) {
        host_path->append(name);
      } else {
        host_path->append(Cp1252ToUtf8(name));
      }
      return true;
    }
  }
  return HostPath(windows_path, host_path);
}

bool LockFiles::IsStaleContent(const std::string& contents) {
  if (contents.empty()) return true;
  // [Lock], UserID=<digits>, UserName=<text>, ProcessId=<digits>,
  // HeldWith=flock, each line ended by CR LF, nothing else.
  std::vector<std::string_view> lines;
  std::string_view rest(contents);
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return false;
    std::string_view line = rest.substr(0, end);
    if (line.find_first_of("\r\n") != std::string_view::npos) return false;
    lines.push_back(line);
    rest.remove_prefix(end + 2);
  }
  auto value = [](std::string_view line, std::string_view key, std::string_view* out) {
    if (line.substr(0, key.size()) != key) return false;
    *out = line.substr(key.size());
    return true;
  };
  std::string_view user, name, process;
  return lines.size() == 5 && lines[0] == "[Lock]" && value(lines[1], "UserID=", &user) && AllDigits(user) &&
         value(lines[2], "UserName=", &name) && value(lines[3], "ProcessId=", &process) && AllDigits(process) &&
         lines[4] == kHeldWithFlockLine;
}

void LockFiles::RefuseUnusable(const Status& s) {
  last_refusal_ = Refusal::kUnusable;
  ++unusable_refusals_;
  if (unusable_reported_) return;
  unusable_reported_ = true;
  // Run-time error numbers: 76 path not found, 70 permission denied, 75 other access errors.
  int number = s.IsNotFound() ? 76 : s.code() == Status::Code::kPermission ? 70 : 75;
  host_->boxes->Show("CreateLockFile: Errore: " + std::to_string(number) + " " + s.message(), kBoxTitle,
                     kMbOk | kMbIconWarning);
}

bool LockFiles::StillHeld(HeldLockEntry* entry) {
  if (!entry->lost && !PathNamesLockedFile(host_->env, entry->stream->path(), *entry->stream)) entry->lost = true;
  return !entry->lost;
}

void LockFiles::RefuseLost(HeldLockEntry* entry) {
  last_refusal_ = Refusal::kLost;
  if (entry->lost_reported) return;
  entry->lost_reported = true;
  host_->boxes->Show("LockOperation: lock file " + entry->path +
                         " was deleted or replaced while this program held it; another program may hold it now",
                     kBoxTitle, kMbOk | kMbIconWarning);
}

const std::string& LockFiles::ContentsFor(int32_t user_id, const std::string& user_name, int process_id) {
  // Made again only when the holder changes: every lock of a run has the same.
  if (contents_.empty() || contents_user_id_ != user_id || contents_process_id_ != process_id ||
      contents_user_name_ != user_name) {
    contents_ = LockFileContents(user_id, user_name, process_id);
    contents_user_id_ = user_id;
    contents_user_name_ = user_name;
    contents_process_id_ = process_id;
  }
  return contents_;
}

const std::string& LockFiles::ProcessIdText() {
  // Asked once: the process number does not change while the process runs.
  if (process_id_text_.empty()) process_id_text_ = std::to_string(host_->env->ProcessId());
  return process_id_text_;
}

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
  // The table number's last three digits.
  const int last_three = (table % 1000 + 1000) % 1000;
  const char table_digits[] = {static_cast<char>('0' + last_three / 100), static_cast<char>('0' + last_three / 10 % 10),
                               static_cast<char>('0' + last_three % 10), '\0'};
  // CODE-ARCHIVE-KEY.ope for a declaration, CODE-Tnnn-ARCHIVE-KEY.ope for a
  // table in the archive, CODE-Tnnn-LOCATION-KEY.ope for one elsewhere.
  const bool in_archive = location == "ARC";
  std::string name;
  name.reserve(code.size() + archive.size() + location.size() + lock_key.size() + 16);
  AppendFileNamePart(code, &name);
  if (!in_archive || table != kTabRadice) name.append("-T").append(table_digits);
  name.push_back('-');
  AppendFileNamePart(in_archive ? archive : location, &name);
  name.push_back('-');
  AppendFileNamePart(lock_key, &name);
  name.append(".ope");
  return name;
}

std::string LockFiles::LockFolder() { return CurrentFolder().windows; }

int16_t LockFiles::LockOperation(const std::string& lock_key, int32_t ProgramKey, int32_t ProcAnno,
                                 const std::string& archive_number) {
  int16_t table = EffectiveTable();
  const char* subject = table == kTabRadice ? "La dichiarazione " : "Il record ";
  std::string name = LockName(lock_key, ProgramKey, ProcAnno, archive_number, table);
  if (LockOperationInternal(name, ProcessIdText())) return 1;
  // A folder that cannot be used has had its one box; only a lock that
  // another process holds names its holder.
  bool quiet = last_refusal_ != Refusal::kHeld || (context_.no_msg_lock && context_.no_msg_lock());
  if (!quiet) {
    std::string holder;
    if (UserManagerComponent* component = um_->UserManager()) {
      std::string path = JoinWindowsPath(CurrentFolder().windows, name);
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
  last_refusal_ = Refusal::kNone;
  const std::string path = JoinWindowsPath(CurrentFolder().windows, name);
  // Held already: nothing is counted, one release frees it. The file is only
  // looked at: a lock whose file was deleted or replaced since it was taken
  // keeps nobody out, and is refused rather than answered from the table.
  std::string key = UpperCp1252(path);
  auto held = held_locks_.find(key);
  if (held != held_locks_.end()) {
    if (StillHeld(&held->second)) return true;
    RefuseLost(&held->second);
    return false;
  }

  UmUser current;
  if (UserManagerComponent* component = um_->UserManager()) current = component->CurrentUser();
  // Taking the file refuses one that another process holds (or that is not
  // proven stale) and takes over a stale one: the same answers as looking
  // first, with one open instead of two. The look comes first only when no
  // lock file can be made (user or process 0), so that a name held by
  // another process is then refused quietly rather than with a warning box.
  if (current.Id == 0 || Val(process_id) == 0) {
    int16_t state = CheckLockFile(path, process_id);
    if (state == 1) {
      if (last_refusal_ == Refusal::kNone) last_refusal_ = Refusal::kHeld;
      return false;
    }
  }
  std::unique_ptr<HeldLock> stream;
  if (!CreateLockFile(path, current.Id, current.name, &stream, process_id)) return false;
  held_locks_.emplace(std::move(key), HeldLockEntry{path, std::move(stream)});
  SweepStaleFiles();
  return true;
}

void LockFiles::SweepStaleFiles() {
  uint64_t now = host_->env->TickCountMs();
  if (swept_ && now - last_sweep_ms_ < kSweepIntervalMs) return;
  swept_ = true;
  last_sweep_ms_ = now;
  const Folder& folder = CurrentFolder();
  std::vector<std::string> names;
  if (folder.host.empty() || !host_->env->ListDir(folder.host, &names).ok()) return;
  for (const std::string& host_name : names) {
    std::string name;
    if (!Utf8ToCp1252(host_name, &name) || !MatchesWildcard(name, "*.ope")) continue;
    // Our own files are held by us: nothing to look at.
    if (held_locks_.count(UpperCp1252(folder.windows + "\\" + name)) != 0) continue;
    // Deleted only when stale and of this format; anything else stays.
    (void)DeleteStaleLockFile(host_->env, folder.host + "/" + host_name, &LockFiles::IsStaleContent);
  }
}

bool LockFiles::UnlockOperationInternal(const std::string& name, std::string* error_text) {
  error_text->clear();
  // Only a lock this process holds is released. Anything else -- a lock
  // that was refused, another process's file, a name never locked -- is
  // left alone without being read: there is nothing of ours to release.
  auto it = held_locks_.find(UpperCp1252(JoinWindowsPath(CurrentFolder().windows, name)));
  if (it == held_locks_.end()) return true;
  // Deleted while still held, so that a newer file of another process is
  // never deleted; a file that vanished meanwhile is no error, and the file
  // at the name of a lost lock is another's and stays.
  ReleaseHeldLockFile(host_->env, &it->second.stream);
  held_locks_.erase(it);
  return true;
}

int16_t LockFiles::CheckLockFile(const std::string& path, const std::string& /*process_id*/) {
  auto held = held_locks_.find(UpperCp1252(path));
  if (held != held_locks_.end()) {
    if (StillHeld(&held->second)) return -1;
    last_refusal_ = Refusal::kLost;
    return 1;
  }
  std::string host_path;
  if (!HostLockPath(path, &host_path)) return 0;  // nothing can be there
  Status s = DeleteStaleLockFile(host_->env, host_path, &LockFiles::IsStaleContent);
  if (s.ok()) return 0;  // no file, or a stale one, now deleted
  if (!s.IsBusy()) RefuseUnusable(s);
  return 1;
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
  const std::string& contents = ContentsFor(user_id, user_name, static_cast<int>(pid));
  std::string host_path;
  Status s = HostLockPath(path, &host_path)
                 ? TakeHeldLockFile(host_->env, host_path, contents, stream, &LockFiles::IsStaleContent)
                 : Status::NotFound("the drive of " + path + " is not mapped");
  if (s.IsNotFound()) {
    // No folder there: it is created with its parents, and the folder is
    // derived again (the drive may have been mapped elsewhere meanwhile).
    CreateFolderTree(WindowsFolderOf(path));
    ForgetFolder();
    s = HostLockPath(path, &host_path)
            ? TakeHeldLockFile(host_->env, host_path, contents, stream, &LockFiles::IsStaleContent)
            : Status::NotFound("the drive of " + path + " is not mapped");
  }
  if (s.IsBusy()) {  // another process took this name first: a plain refusal
    last_refusal_ = Refusal::kHeld;
    return false;
  }
  if (!s.ok()) {
    RefuseUnusable(s);
    return false;
  }
  unusable_reported_ = false;  // a failing stretch is over: the next one is reported again
  return true;
}

bool LockFiles::TryDeleteLockFile(const std::string& path) {
  std::string host_path;
  if (!HostLockPath(path, &host_path)) return false;
  return DeleteStaleLockFile(host_->env, host_path, &LockFiles::IsStaleContent).ok();
}

Status LockFiles::CheckHeldLocks() {
  std::string lost;
  for (auto& [key, entry] : held_locks_) {
    if (StillHeld(&entry)) continue;
    lost += (lost.empty() ? "" : ", ") + entry.path;
  }
  if (lost.empty()) return Status::Ok();
  return Status::Busy("lock files deleted or replaced while held, which other programs may hold now: " + lost);
}

Status LockFiles::CheckLockFolder() {
  const Folder& folder = CurrentFolder();
  const std::string windows = folder.windows;
  if (folder.host.empty()) {
    std::string host_path;
    Status s = host_->drives != nullptr ? host_->drives->ToHostPath(windows, &host_path)
                                        : Status::NotFound("no drives");
    return Status::NotFound("lock folder " + windows + ": " + s.message());
  }
  // A probe of this process's own (not an ".ope" name, so no other program
  // takes it for a lock), made and deleted.
  const std::string name = "~probe-" + ProcessIdText() + ".tmp";
  UmUser current;
  if (UserManagerComponent* component = um_->UserManager()) current = component->CurrentUser();
  const std::string contents = LockFileContents(current.Id, current.name, host_->env->ProcessId());
  std::unique_ptr<HeldLock> probe;
  Status s = TakeHeldLockFile(host_->env, folder.host + "/" + name, contents, &probe);
  if (s.IsNotFound()) {
    CreateFolderTree(windows);
    ForgetFolder();
    const Folder& again = CurrentFolder();
    s = again.host.empty() ? Status::NotFound("the drive is not mapped")
                           : TakeHeldLockFile(host_->env, again.host + "/" + name, contents, &probe);
  }
  if (!s.ok()) return InContext(s, "lock folder " + windows + " cannot be used: ");
  ReleaseHeldLockFile(host_->env, &probe);
  return Status::Ok();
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
