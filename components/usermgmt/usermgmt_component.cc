/*
 * Implements the user-management component interface over a UserStore. Initialize must run first:
 * it maps the user-data path to a host folder through a DriveMap, opens the store, checks the
 * access code and fixes the lock folder. Every other method checks Ready, reports a problem by
 * storing it in last_error_, and returns an empty or false result. GetUserByNumber sets the
 * current user, and that user's number and name are then used by GetUnknownProgram and written
 * into lock files. Exclusive locks are held lock files kept by upper-cased name and released on
 * unlock or when the component is destroyed.
 */
#include "usermgmt_component.h"

#include <charconv>

#include "env/held_lock_file.h"
#include "platform/cp1252.h"
#include "platform/ini_text.h"

namespace zefora {

namespace {

// A lock name must stay a file name inside the lock folder.
bool IsPlainFileName(const std::string& name) {
  // Empty, "." and ".." would name the lock folder or its parent, not a file in it.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Separators and a drive colon would leave the folder; NUL and line breaks cannot be part of a
    // file name.
    if (c == '/' || c == '\\' || c == ':' || c == '\0' || c == '\r' || c == '\n') return false;
  }
  return true;
}

// A Windows path rather than a bare file name.
bool HasFolderPart(const std::string& name) {
  // Any slash, backslash or colon counts, so "X:a.lck" is treated as a path, not as a bare name.
  return name.find_first_of("\\/:") != std::string::npos;
}

// Attribute names are texts; a 16-bit integer name is kept as its decimal
// text. False for a name of any other kind.
bool AttributeNameText(const UmValue& name, std::string* text) {
  // A 16-bit name such as 12 becomes "12", so the integer 12 and the text "12" refer to the same
  // attribute.
  if (const auto* i = std::get_if<int16_t>(&name)) {
    *text = std::to_string(*i);
    return true;
  }
  if (const auto* s = std::get_if<std::string>(&name)) {
    *text = *s;
    // An empty text is refused as a name.
    return !s->empty();
  }
  return false;
}

// Creates the folder and any missing parents, splitting only at '/'. The check slash > 0 stops the
// recursion at the root.
Status MakeFolders(Env* env, const std::string& folder) {
  FileInfo info;
  if (env->GetFileInfo(folder, &info).ok()) {
    // An existing file at the path is reported as an error instead of being used as a folder.
    return info.is_directory ? Status::Ok() : Status::AlreadyExists(folder + " is a file, not a folder");
  }
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    Status s = MakeFolders(env, folder.substr(0, slash));
    if (!s.ok()) return s;
  }
  Status s = env->CreateDir(folder);
  // AlreadyExists counts as success, so a folder that appears between the check and CreateDir is
  // not an error.
  return s.IsAlreadyExists() ? Status::Ok() : s;
}

}  // namespace

UserManagementComponent::UserManagementComponent() = default;

UserManagementComponent::~UserManagementComponent() {
  // Releases every lock this component still holds.
  for (auto& entry : exclusive_locks_) ReleaseHeldLockFile(env_, &entry.second);
}

// Must come before Initialize to have an effect there; otherwise Initialize uses the default Env
// and its own DriveMap.
void UserManagementComponent::AttachHost(Env* env, const DriveMap* drives) {
  env_ = env;
  drives_ = drives;
}

// Always returns false, so a caller can write return Fail(...).
bool UserManagementComponent::Fail(const std::string& text) {
  last_error_ = text;
  return false;
}

bool UserManagementComponent::Ready() {
  if (store_ != nullptr) return true;
  return Fail("user management is not initialised");
}

bool UserManagementComponent::Initialize(std::string& user_data_path, const std::string& access_code) {
  last_error_.clear();
  if (env_ == nullptr) env_ = Env::Default();
  if (drives_ == nullptr) {
    own_drives_ = std::make_unique<DriveMap>(env_, DriveMap::DefaultPrefix(env_));
    drives_ = own_drives_.get();
  }
  // Dropped before the new path is resolved, so a failed re-initialisation leaves the component
  // not ready instead of still on the old store.
  store_.reset();
  std::string folder;
  Status s = drives_->ToHostPath(user_data_path, &folder);
  if (!s.ok()) return Fail("user data folder " + user_data_path + ": " + s.message());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  std::unique_ptr<UserStore> store;
  s = UserStore::Open(folder, &store);
  if (!s.ok()) return Fail(s.message());
  // On a mismatch the opened store is discarded and store_ stays null.
  if (!store->CheckAccessCode(access_code)) {
    return Fail("the access code does not match the one recorded for this installation");
  }
  store_ = std::move(store);
  // Set only on success, so lock_folder() stays empty until a store is open.
  lock_folder_ = folder + "/Utenti/Lock";
  return true;
}

UmUser UserManagementComponent::ToUser(const StoredUser& user) {
  UmUser u;
  u.Id = user.number;
  u.name = user.name;
  u.Alias = user.alias;
  u.Administrator = user.administrator;
  u.owner = this;
  return u;
}

UmProgram UserManagementComponent::ToProgram(const StoredProgram& program, int32_t user_number) {
  UmProgram p;
  p.Id = program.id;
  p.Code = program.code;
  p.name = program.name;
  p.Drive = program.drive;
  p.ArchiveDrive = program.archive_drive;
  p.KeyDrive = program.key_drive;
  p.FlagProgram = program.flag_program;
  p.CompletePath = program.complete_path;
  p.Key = program.key;
  p.Year = program.year;
  // Attribute calls read and write under this user number.
  p.UserNumber = user_number;
  p.owner = this;
  return p;
}

UmUser UserManagementComponent::GetUserByNumber(int32_t user_number) {
  UmUser unknown;
  unknown.owner = this;
  // The unknown user has only its owner set; its Id keeps the UmUser default.
  if (!Ready()) return unknown;
  std::optional<StoredUser> found;
  Status s = store_->FindUser(user_number, &found);
  if (!s.ok()) {
    Fail(s.message());
    return unknown;
  }
  if (!found) {
    Fail("there is no user " + std::to_string(user_number));
    return unknown;
  }
  // Only a successful lookup replaces the current user; a failed one leaves the previous one in
  // place.
  current_user_ = ToUser(*found);
  return current_user_;
}

std::string UserManagementComponent::GetAlias(int32_t user_number) {
  if (!Ready()) return std::string();
  std::optional<StoredUser> found;
  Status s = store_->FindUser(user_number, &found);
  if (!s.ok()) Fail(s.message());
  return found ? found->alias : std::string();
}

UmProgramCollection UserManagementComponent::GetUserPrograms(int32_t user_number) {
  UmProgramCollection programs;
  if (!Ready()) return programs;
  std::vector<StoredProgram> stored;
  Status s = store_->ProgramsOfUser(user_number, &stored);
  // The error is recorded, and whatever the store put in `stored` is still converted.
  if (!s.ok()) Fail(s.message());
  for (const StoredProgram& p : stored) programs.Add(ToProgram(p, user_number));
  return programs;
}

UmProgram UserManagementComponent::GetUnknownProgram(std::string& code) {
  UmProgram program;
  program.Code = code;
  // Starts as a program with only the given code and the current user's number; a stored program
  // replaces it fully, keeping that user number.
  program.UserNumber = current_user_.Id;
  program.owner = this;
  if (!Ready()) return program;
  std::optional<StoredProgram> found;
  Status s = store_->FindProgram(code, &found);
  if (!s.ok()) Fail(s.message());
  if (found) program = ToProgram(*found, current_user_.Id);
  return program;
}

std::vector<UmUser> UserManagementComponent::GetAllUsers(int16_t /*selector*/) {
  std::vector<UmUser> users;
  if (!Ready()) return users;
  std::vector<StoredUser> stored;
  Status s = store_->ListUsers(&stored);
  if (!s.ok()) Fail(s.message());
  for (const StoredUser& u : stored) users.push_back(ToUser(u));
  return users;
}

// ---- exclusive locks ----

bool UserManagementComponent::TakeExclusive(const std::string& key, const std::string& file_name) {
  // The key is upper-cased, so "cer2023" and "CER2023" name one lock. A key already held returns
  // true without touching any file, even when file_name differs.
  if (!Ready()) return false;
  if (!IsPlainFileName(file_name)) return Fail("lock name " + file_name + " is not a plain file name");
  std::string upper_key = UpperCp1252(key);
  if (exclusive_locks_.count(upper_key) != 0) return true;  // already ours
  // The lock folder is created only when a first lock is taken.
  Status s = MakeFolders(env_, lock_folder_);
  if (!s.ok()) return Fail("lock folder " + lock_folder_ + ": " + s.message());
  std::unique_ptr<HeldLock> lock;
  s = TakeHeldLockFile(env_, lock_folder_ + "/" + file_name,
                       LockFileContents(current_user_.Id, current_user_.name, env_->ProcessId()), &lock);
  if (!s.ok()) return Fail(s.message());
  // Keeping the HeldLock here keeps the lock until ReleaseExclusive or the destructor.
  exclusive_locks_[upper_key] = std::move(lock);
  return true;
}

bool UserManagementComponent::ReleaseExclusive(const std::string& key) {
  auto it = exclusive_locks_.find(UpperCp1252(key));
  // False for a key this component does not hold.
  if (it == exclusive_locks_.end()) return false;
  ReleaseHeldLockFile(env_, &it->second);
  exclusive_locks_.erase(it);
  return true;
}

// The program id is not used; the code is the key and lock_name is the file name.
bool UserManagementComponent::LockProgram(std::string& code, int32_t& /*program_id*/, const std::string& lock_name) {
  return TakeExclusive(code, lock_name);
}

bool UserManagementComponent::LockOpExclusive(const std::string& name) {
  // The file name is the key plus ".lck", e.g. "Backup" gives "Backup.lck" in the lock folder.
  return TakeExclusive(name, name + ".lck");
}

bool UserManagementComponent::UnlockProgram(const std::string& code) { return ReleaseExclusive(code); }

bool UserManagementComponent::UnLockOpExclusive(const std::string& name) { return ReleaseExclusive(name); }

std::string UserManagementComponent::GetLockUserName(std::string& lock_file_name) {
  if (!Ready()) return std::string();
  std::string path;
  // A name with a folder part is mapped through the DriveMap; a bare name is looked up in the lock
  // folder.
  if (HasFolderPart(lock_file_name)) {
    Status s = drives_->ToHostPath(lock_file_name, &path);
    if (!s.ok()) {
      Fail(s.message());
      return std::string();
    }
  } else {
    // A bare name that is not a plain file name gives an empty result without recording an error.
    if (!IsPlainFileName(lock_file_name)) return std::string();
    path = lock_folder_ + "/" + lock_file_name;
  }
  std::string contents;
  Status s = env_->ReadFile(path, &contents);
  if (!s.ok()) {
    Fail(s.message());
    return std::string();
  }
  IniText ini(std::move(contents));
  // The user number names the holder; the name written beside it serves
  // when that user is no longer in the store.
  std::optional<std::string> id_text = ini.Find("Lock", "UserID");
  if (id_text) {
    int32_t id = 0;
    const char* end = id_text->data() + id_text->size();
    // The whole text must parse and be above 0: "7" gives user 7's current name, while "7x" or "0"
    // fall through to UserName.
    if (std::from_chars(id_text->data(), end, id).ptr == end && id > 0) {
      std::optional<StoredUser> user;
      if (store_->FindUser(id, &user).ok() && user) return user->name;
    }
  }
  // Empty when the file has neither a known user nor a recorded name.
  return ini.Find("Lock", "UserName").value_or(std::string());
}

// ---- attributes ----

UmValue UserManagementComponent::ReadProgramAttribute(const UmProgram& program, const UmValue& attribute_name) {
  if (!Ready()) return UmValue();
  std::string name;
  if (!AttributeNameText(attribute_name, &name)) {
    Fail("an attribute name must be a text or a 16-bit integer");
    return UmValue();
  }
  std::optional<StoredValue> value;
  // The store returns the program user's own value, else the value shared under user 0.
  Status s = store_->GetAttribute(program.Code, program.UserNumber, name, &value);
  if (!s.ok()) Fail(s.message());
  // A missing attribute gives a default UmValue, the same as an error does.
  if (!value) return UmValue();
  if (value->is_integer) return UmValue(value->integer);
  return UmValue(value->text);
}

bool UserManagementComponent::WriteProgramAttribute(const UmProgram& program, const UmValue& attribute_name,
                                                    const UmValue& value) {
  if (!Ready()) return false;
  std::string name;
  if (!AttributeNameText(attribute_name, &name)) return Fail("an attribute name must be a text or a 16-bit integer");
  // Unlike reading, writing refuses a program without a code.
  if (program.Code.empty()) return Fail("the program object has no code");
  StoredValue stored;
  if (const auto* i = std::get_if<int16_t>(&value)) {
    stored.is_integer = true;
    stored.integer = *i;
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    stored.text = *t;
  } else {
    return Fail("an attribute value must be a text or a 16-bit integer");
  }
  Status s = store_->SetAttribute(program.Code, program.UserNumber, name, stored);
  if (!s.ok()) return Fail(s.message());
  return true;
}

}  // namespace zefora
