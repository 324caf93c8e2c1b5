// LoginData: the logged-in user and the drives of the running program.
//
// One instance for the whole run, owned by the run context. The import
// driver sets UserNumber from the parameter string before the login; the
// login and the start-of-procedure settings fill the rest.
#pragma once

#include <cstdint>
#include <string>

namespace zefora {

struct LoginData {
  int16_t UserNumber = 0;   // 0 when user management could not be initialised
  std::string UserName;     // not filled by the login by number: stays empty
  std::string ArchiveDrive; // drive of the archives, such as "C:"
  std::string KeyDrive;     // drive of the keys, such as "C:"
  std::string UserAlias;    // the user's alias in user management
};

}  // namespace zefora
