// Registry: the stand-in for HKEY_LOCAL_MACHINE.
//
// Kept in registry.ini in the prefix: one section per key path, "name=value"
// lines for string values and "name=dword:0000002a" for double words. Key
// paths and value names are compared without regard to case. Every write
// re-reads the file and replaces it atomically, so a value set by another
// process in between is not lost and a crash leaves the old or the new file.
// A hand-edited file with malformed lines is read leniently: such lines are
// ignored on read and kept as they are on write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

struct RegistryValue {
  enum class Type { kString = 1, kDword = 4 };
  Type type = Type::kString;
  std::string text;     // kString: the value's bytes (CP1252)
  uint32_t dword = 0;   // kDword
};

class Registry {
 public:
  // `file_path` is the host path of registry.ini.
  Registry(Env* env, std::string file_path);

  // nullopt when the file, the key or the value is missing.
  std::optional<RegistryValue> Query(const std::string& key_path, const std::string& name) const;
  bool KeyExists(const std::string& key_path) const;

  // Create the key when missing and set the value.
  Status SetString(const std::string& key_path, const std::string& name, const std::string& text);
  Status SetDword(const std::string& key_path, const std::string& name, uint32_t value);

  const std::string& file_path() const { return file_path_; }

 private:
  Env* env_;
  std::string file_path_;
};

}  // namespace zefora
