// Fuzz target: the INI text as the profile functions and the registry
// stand-in read and edit it. The input is an INI file; every section and
// entry found is looked up again by name, through IniText, the profile
// functions and the registry, and an entry set is read back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/ini_text.h"
#include "platform/profile.h"
#include "platform/registry.h"

using namespace zefora;

namespace {

// Sets `key` of `section` to "v1" and reads it back the same way.
void SetAndReadBack(IniText ini, const std::string& section, const std::string& key) {
  if (!ini.Set(section, key, "v1")) return;
  std::optional<std::string> back = ini.Find(section, key);
  if (!back || *back != "v1") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzProcedure procedure;
  fuzz::FuzzProcedure* proc = &procedure;
  std::string text(reinterpret_cast<const char*>(data), size);
  IniText ini(text);

  std::vector<std::string> sections;
  ini.ForEachSection([&](std::string_view name) {
    if (sections.size() < 64) sections.emplace_back(name);
  });
  for (const std::string& section : sections) {
    if (!ini.HasSection(section)) std::abort();
    std::vector<std::string> keys;
    ini.ForEachEntry(section, [&](std::string_view name, std::string_view) {
      keys.emplace_back(name);
      return keys.size() < 64;
    });
    for (const std::string& key : keys) {
      if (!ini.Find(section, key)) std::abort();
    }
    SetAndReadBack(ini, section, keys.empty() ? "New" : keys.front());
  }
  SetAndReadBack(ini, "Fuzz", "Key");

  // The same text as a file: the profile functions and the registry.
  Env* env = Env::Default();
  std::string path = proc->HostPath("fuzz.ini");
  proc->Write("fuzz.ini", text);
  std::string out;
  uint32_t room = size > 0 ? data[0] : 0;
  for (const std::string& section : sections) {
    uint32_t copied = GetPrivateProfileString(env, section, "Path", "none", &out, room, path);
    if (room > 0 && (copied >= room || out.size() != copied)) std::abort();
  }
  if (WritePrivateProfileString(env, "Fuzz", "Key", "v1", path)) {
    GetPrivateProfileString(env, "Fuzz", "Key", "", &out, 16, path);
    if (out != "v1") std::abort();
  }

  proc->Write("registry.ini", text);
  Registry registry(env, proc->HostPath("registry.ini"));
  for (const std::string& section : sections) {
    (void)registry.KeyExists(section);
    (void)registry.Query(section, "RootPath");
    (void)registry.Query(section, "");
  }
  if (registry.SetDword("Software\\Fuzz", "Count", 7).ok()) {
    std::optional<RegistryValue> v = registry.Query("Software\\Fuzz", "Count");
    if (!v || v->type != RegistryValue::Type::kDword || v->dword != 7) std::abort();
  }
  return 0;
}
