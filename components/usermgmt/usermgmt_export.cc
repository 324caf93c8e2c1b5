// The exported factory of the user-management library.
#include "usermgmt_component.h"

extern "C" __attribute__((visibility("default"))) zefora::UserManagerComponent* ZeforaCreateUserManager(
    int interface_version) {
  if (interface_version != ZEFORA_USERMGMT_INTERFACE_VERSION) return nullptr;
  return new (std::nothrow) zefora::UserManagementComponent();
}
