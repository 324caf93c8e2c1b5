// The exported factory of the record-manager library (see
// platform/component_loader.h for the contract).

#include <new>

#include "archive/recman_component.h"
#include "platform/component_loader.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "recman_component_impl.h"

namespace {

// A new record manager for its ProgID (compared without regard to case, as
// ProgIDs are); null for any other.
void* CreateRecman(const char* prog_id) {
  if (prog_id == nullptr || !zefora::EqualsIgnoreCaseCp1252(prog_id, zefora::kRecmanProgId)) {
    return nullptr;
  }
  zefora::RecmanComponent* component =
      new (std::nothrow) zefora::recman::RecmanComponentImpl(zefora::Env::Default(), nullptr);
  return static_cast<void*>(component);
}

}  // namespace

ZEFORA_COMPONENT_FACTORY(CreateRecman, zefora::kRecmanProgId)
