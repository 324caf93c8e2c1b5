// The user-management component "DaradovaDerire.Interface" as the program
// sees it: users, the programs they may run, per-program attributes and the
// exclusive program lock.
//
// The component is a shared library (components/usermgmt) created by its
// ProgID through the platform's component loader (platform/
// component_loader.h: the factory answers a UserManagerComponent*); this
// header is the whole contract between it and the program. Users, programs and collections are
// plain values; program attributes are read and written through the
// component that handed the program object out, which must outlive it.
//
// Texts are CP1252 bytes. Paths handed to the component are the suite's
// Windows paths; the component translates them with the drive table of the
// host it was attached to.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/cp1252.h"

namespace zefora {

class DriveMap;
class Env;
class UserManagerComponent;

inline constexpr char kUserManagerProgId[] = "DaradovaDerire.Interface";

// A value as the suite's callers pass it: nothing (Null / Empty), a 16-bit
// integer, a 32-bit integer, a floating-point number or a text. Attribute
// names are 16-bit integers or texts; stored values are 16-bit integers or
// texts.
using UmValue = std::variant<std::monostate, int16_t, int32_t, double, std::string>;

inline bool IsNull(const UmValue& v) { return std::holds_alternative<std::monostate>(v); }

// A program of the suite as user management knows it.
struct UmProgram {
  int32_t Id = 0;             // number of the program
  std::string Code;           // program code: procedure code and year ("CER2023")
  std::string name;           // display name
  std::string Drive;          // drive on which the program is installed ("C:")
  std::string ArchiveDrive;   // drive of the archives
  std::string KeyDrive;       // drive of the keys
  int16_t FlagProgram = 0;    // program flag of the suite
  std::string CompletePath;   // folder of the program's data, without drive
  std::string Key;            // text naming the program ("CER")
  std::string Year;           // text naming its year ("2023")
  int32_t UserNumber = 0;     // user for whom the object was handed out
  UserManagerComponent* owner = nullptr;  // component that answers the attribute calls

  // The stored value of attribute `name`, Null (monostate) when none is
  // stored or the object has no component.
  UmValue getAttribute(const UmValue& attribute_name) const;
  // Stores `value` as attribute `name`. True when stored.
  bool SetAttribute(const UmValue& attribute_name, const UmValue& value) const;
};

// A collection of program objects keyed by program code (compared without
// regard to case), in the order added.
class UmProgramCollection {
 public:
  void Add(UmProgram program) { items_.push_back(std::move(program)); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The program stored under `code`, or nullptr when there is none.
  const UmProgram* Item(const std::string& code) const;
  const std::vector<UmProgram>& items() const { return items_; }

 private:
  std::vector<UmProgram> items_;
};

// A user of the suite. An unknown user is a user with Id 0 and empty texts.
struct UmUser {
  int32_t Id = 0;
  std::string name;
  std::string Alias;
  bool Administrator = false;
  UserManagerComponent* owner = nullptr;

  // The user's programs (the component's GetUserPrograms of Id); empty when
  // the object has no component.
  UmProgramCollection Programs() const;
};

// The component. Every member is synchronous; none throws. A member that
// fails answers False / an empty value and leaves its reason in LastError.
class UserManagerComponent {
 public:
  virtual ~UserManagerComponent() = default;

  // Gives the component the host through which it reaches files and the
  // drive table. Called by the program right after creation, before
  // Initialize; both objects outlive the component.
  virtual void AttachHost(Env* env, const DriveMap* drives) = 0;

  // Opens the user store in the folder `user_data_path` (a Windows path
  // such as "X:\NARO-STD\") after checking `access_code` against the code
  // recorded for the installation. False when the store is missing or
  // unreadable or the code is wrong.
  virtual bool Initialize(std::string& user_data_path, const std::string& access_code) = 0;

  // Text describing the last failure; empty when there was none.
  virtual std::string LastError() const = 0;

  // The user of that number; an unknown user (Id 0) when there is none.
  // The user found becomes the CurrentUser.
  virtual UmUser GetUserByNumber(int32_t user_number) = 0;
  // The user's alias; empty for an unknown user.
  virtual std::string GetAlias(int32_t user_number) = 0;
  // The programs the user may run (every program for an administrator).
  virtual UmProgramCollection GetUserPrograms(int32_t user_number) = 0;
  // A program object for `code` when it is not in the user's list: the
  // stored program of that code, or an object carrying only the code.
  virtual UmProgram GetUnknownProgram(std::string& code) = 0;
  // Every user, in number order. The program indexes the result from 1.
  virtual std::vector<UmUser> GetAllUsers(int16_t selector) = 0;
  // The user last found by GetUserByNumber; unknown (Id 0) before.
  virtual UmUser CurrentUser() = 0;

  // Exclusive lock of a whole program, held until released or until the
  // process ends: `lock_name` ("CER2023.lck") names the lock. True when
  // granted (also when this component already holds it).
  virtual bool LockProgram(std::string& code, int32_t& program_id, const std::string& lock_name) = 0;
  // The same for a program in a hosted workspace ("CER2023_ws").
  virtual bool LockOpExclusive(const std::string& name) = 0;
  virtual bool UnlockProgram(const std::string& code) = 0;
  virtual bool UnLockOpExclusive(const std::string& name) = 0;
  // The name of the user who holds the lock file `lock_file_name`: a full
  // Windows path, or a bare name looked up in the component's lock folder.
  // Empty when the file or its holder cannot be read.
  virtual std::string GetLockUserName(std::string& lock_file_name) = 0;

  // Attribute access behind UmProgram::getAttribute / SetAttribute.
  virtual UmValue ReadProgramAttribute(const UmProgram& program, const UmValue& attribute_name) = 0;
  virtual bool WriteProgramAttribute(const UmProgram& program, const UmValue& attribute_name,
                                     const UmValue& value) = 0;
};

// ---- inline members of the value objects ----

inline UmValue UmProgram::getAttribute(const UmValue& attribute_name) const {
  if (owner == nullptr) return UmValue();
  return owner->ReadProgramAttribute(*this, attribute_name);
}

inline bool UmProgram::SetAttribute(const UmValue& attribute_name, const UmValue& value) const {
  if (owner == nullptr) return false;
  return owner->WriteProgramAttribute(*this, attribute_name, value);
}

inline const UmProgram* UmProgramCollection::Item(const std::string& code) const {
  for (const UmProgram& p : items_) {
    if (EqualsIgnoreCaseCp1252(p.Code, code)) return &p;
  }
  return nullptr;
}

inline UmProgramCollection UmUser::Programs() const {
  if (owner == nullptr) return UmProgramCollection();
  return owner->GetUserPrograms(Id);
}

}  // namespace zefora

