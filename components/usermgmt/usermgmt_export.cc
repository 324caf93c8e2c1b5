// The exported factory of the user-management library (the platform's
// component contract), and the list of ProgIDs it makes, which the
// registration tool zefora-regcomp reads.
#include <cstring>
#include <new>

#include "platform/component_loader.h"
#include "usermgmt_component.h"

namespace {

void* CreateUserManager(const char* prog_id) {
  if (prog_id == nullptr || std::strcmp(prog_id, zefora::kUserManagerProgId) != 0) return nullptr;
  zefora::UserManagerComponent* component = new (std::nothrow) zefora::UserManagementComponent();
  return static_cast<void*>(component);
}

}  // namespace

ZEFORA_COMPONENT_FACTORY(CreateUserManager, zefora::kUserManagerProgId)
