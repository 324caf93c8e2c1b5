// The exported factory of the record-manager library.

#include "archive/recman_component.h"
#include "platform/env.h"
#include "recman_component_impl.h"

extern "C" __attribute__((visibility("default"))) zefora::RecmanComponent*
ZeforaCreateRecmanComponent(int interface_version) {
  if (interface_version != ZEFORA_RECMAN_INTERFACE_VERSION) return nullptr;
  return new (std::nothrow) zefora::recman::RecmanComponentImpl(zefora::Env::Default(), nullptr);
}
