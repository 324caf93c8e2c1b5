// Registry: the stand-in for HKEY_LOCAL_MACHINE.
//
// Kept in registry.ini in the prefix: one section per key path, "name=value"
// lines for string values and "name=dword:0000002a" for double words. Key
// paths and value names are compared without regard to case. Every write
// re-reads the file and replaces it atomically, so a value set by another
// process in between is not lost and a crash leaves the old or the new file.
// A hand-edited file with malformed lines is read leniently: such lines are
// ignored on read and kept as they are on write.
//
// Key paths are written without surrounding backslashes: [SOFTWARE\Acme\Tool].
// A string value with surrounding blanks, or one that would read as a double
// word or as quoted, is written in double quotes, which reading removes. The
// unnamed (default) value of a key has the name "@". Writers take an
// exclusive lock on "<file>.lock" around the read-modify-write, so two
// processes writing at once both keep their values.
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
  // True when the key has a section of its own or is the parent of one.
  bool KeyExists(const std::string& key_path) const;

  // Create the key when missing and set the value. Invalid when the key
  // path, the name or the text cannot stand on one line of the file (a line
  // break, ']' in the key path, '=' in the name or a name that begins with '[').
  Status SetString(const std::string& key_path, const std::string& name, const std::string& text);
  Status SetDword(const std::string& key_path, const std::string& name, uint32_t value);

  const std::string& file_path() const { return file_path_; }

  // registry.ini in the prefix folder.
  static std::string FileInPrefix(const std::string& prefix);

 private:
  Status SetRaw(const std::string& key_path, const std::string& name, const std::string& raw);

  Env* env_;
  std::string file_path_;
};

}  // namespace zefora
