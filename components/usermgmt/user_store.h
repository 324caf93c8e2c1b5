// UserStore: the user-management data of an installation, one SQLite
// database in the user-data folder.
//
// Holds the users (number, name, alias, administrator), the programs of the
// suite (code, id, name, drives, data folder, key, year, flag), which user
// may run which program, the programs' attributes (per user, with values
// shared by every user under user 0) and the access code that client
// programs must present, kept only as a salted hash.
//
// Several processes may open the same store; writers wait for each other
// (busy timeout) and every change is one transaction. Texts are stored as
// the CP1252 bytes they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

struct sqlite3;

namespace zefora {

struct StoredUser {
  int32_t number = 0;
  std::string name;
  std::string alias;
  bool administrator = false;
};

struct StoredProgram {
  std::string code;            // unique, compared without regard to case
  int32_t id = 0;              // unique
  std::string name;
  std::string drive;
  std::string archive_drive;
  std::string key_drive;
  std::string complete_path;
  std::string key;
  std::string year;
  int16_t flag_program = 0;
};

// A stored attribute value: a 16-bit integer or a text.
struct StoredValue {
  bool is_integer = false;
  int16_t integer = 0;
  std::string text;
};

struct StoredAttribute {
  std::string program_code;
  int32_t user_number = 0;     // 0: shared by every user
  std::string name;
  StoredValue value;
};

class UserStore {
 public:
  // Name of the database file inside the user-data folder.
  static constexpr const char* kFileName = "ZeforaUsers.sqlite";

  ~UserStore();
  UserStore(const UserStore&) = delete;
  UserStore& operator=(const UserStore&) = delete;

  // Creates a new store in `folder` (a host folder that must exist) with
  // `access_code` as the installation's code. AlreadyExists when a store is
  // there; Invalid for an empty code.
  static Status Create(const std::string& folder, const std::string& access_code,
                       std::unique_ptr<UserStore>* store);
  // Opens the existing store of `folder`. NotFound when there is none,
  // Invalid when the file is not a store of ours (corrupt, foreign, newer).
  static Status Open(const std::string& folder, std::unique_ptr<UserStore>* store);

  static std::string PathIn(const std::string& folder);

  // True when `code` is the installation's access code.
  bool CheckAccessCode(const std::string& code);
  Status SetAccessCode(const std::string& code);

  // ---- users ----
  // AlreadyExists when the number is taken; Invalid for a number below 1.
  Status AddUser(const StoredUser& user);
  // Replaces name, alias and administrator flag; NotFound when absent.
  Status UpdateUser(const StoredUser& user);
  // Also drops the user's grants and attributes. NotFound when absent.
  Status RemoveUser(int32_t number);
  // OK with *user empty when there is no such user.
  Status FindUser(int32_t number, std::optional<StoredUser>* user);
  Status ListUsers(std::vector<StoredUser>* users);

  // ---- programs ----
  // AlreadyExists when the code or the id is taken; Invalid for an empty code.
  Status AddProgram(const StoredProgram& program);
  Status UpdateProgram(const StoredProgram& program);
  // Also drops its grants and attributes.
  Status RemoveProgram(const std::string& code);
  Status FindProgram(const std::string& code, std::optional<StoredProgram>* program);
  Status ListPrograms(std::vector<StoredProgram>* programs);
  // Lets the user run the program (a repeated grant is no error).
  Status GrantProgram(int32_t user_number, const std::string& code);
  Status RevokeProgram(int32_t user_number, const std::string& code);
  // The programs the user may run, in code order: every program for an
  // administrator, the granted ones otherwise; none for an unknown user.
  Status ProgramsOfUser(int32_t user_number, std::vector<StoredProgram>* programs);

  // ---- attributes ----
  // The user's own value, else the shared one (user 0); empty when neither.
  Status GetAttribute(const std::string& program_code, int32_t user_number, const std::string& name,
                      std::optional<StoredValue>* value);
  Status SetAttribute(const std::string& program_code, int32_t user_number, const std::string& name,
                      const StoredValue& value);
  Status RemoveAttribute(const std::string& program_code, int32_t user_number, const std::string& name);
  // Every attribute, optionally of one program (code not empty), in order.
  Status ListAttributes(const std::string& program_code, std::vector<StoredAttribute>* attributes);

 private:
  UserStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  Status Exec(const char* sql);
  Status Error(const std::string& what) const;

  sqlite3* db_;
  std::string path_;
};

}  // namespace zefora
