// UserManagementComponent: the user-management component over a UserStore.
//
// Initialize opens the store of the user-data folder once the access code
// matches. The exclusive program locks are held lock files in the folder
// "Utenti\Lock" of the user-data folder (the folder the program's operation
// lock files use when both live on one drive): a lock is granted to one
// holder at a time and dies with its holder's process.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "env/user_manager_component.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "user_store.h"

namespace zefora {

class UserManagementComponent : public UserManagerComponent {
 public:
  UserManagementComponent();
  ~UserManagementComponent() override;

  void AttachHost(Env* env, const DriveMap* drives) override;
  bool Initialize(std::string& user_data_path, const std::string& access_code) override;
  std::string LastError() const override { return last_error_; }

  UmUser GetUserByNumber(int32_t user_number) override;
  std::string GetAlias(int32_t user_number) override;
  UmProgramCollection GetUserPrograms(int32_t user_number) override;
  UmProgram GetUnknownProgram(std::string& code) override;
  std::vector<UmUser> GetAllUsers(int16_t selector) override;
  UmUser CurrentUser() override { return current_user_; }

  bool LockProgram(std::string& code, int32_t& program_id, const std::string& lock_name) override;
  bool LockOpExclusive(const std::string& name) override;
  bool UnlockProgram(const std::string& code) override;
  bool UnLockOpExclusive(const std::string& name) override;
  std::string GetLockUserName(std::string& lock_file_name) override;

  UmValue ReadProgramAttribute(const UmProgram& program, const UmValue& attribute_name) override;
  bool WriteProgramAttribute(const UmProgram& program, const UmValue& attribute_name,
                             const UmValue& value) override;

  // Host folder of the exclusive locks (empty before Initialize).
  const std::string& lock_folder() const { return lock_folder_; }

 private:
  bool Ready();
  UmUser ToUser(const StoredUser& user);
  UmProgram ToProgram(const StoredProgram& program, int32_t user_number);
  bool TakeExclusive(const std::string& key, const std::string& file_name);
  bool ReleaseExclusive(const std::string& key);
  bool Fail(const std::string& text);

  Env* env_ = nullptr;
  const DriveMap* drives_ = nullptr;
  std::unique_ptr<DriveMap> own_drives_;  // when no host was attached
  std::unique_ptr<UserStore> store_;
  std::string lock_folder_;
  std::string last_error_;
  UmUser current_user_;
  std::map<std::string, std::unique_ptr<HeldLock>> exclusive_locks_;  // by upper-cased name
};

}  // namespace zefora
