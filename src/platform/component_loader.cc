/*
 * Creates components named by a ProgID. It reads the CodeBase string under the ProgID's registry
 * key, loads that shared library through a LibraryOpener, and calls the factory the library
 * exports. Create checks in a fixed order: registry entry, absolute path, file on disk, load,
 * optional ABI version, factory symbol, factory call. Every failure returns a Status that starts
 * with the ProgID and leaves *object null. RegisterComponent writes the same CodeBase value that
 * Create reads back.
 */
#include "platform/component_loader.h"

#include <dlfcn.h>

#include <exception>

namespace zefora {
namespace {

using FactoryFn = void* (*)(const char*);
using AbiVersionFn = int (*)();

class DlOpener : public LibraryOpener {
 public:
  Status Open(const std::string& path, void** handle) override {
    *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror is read right after the failed dlopen, so the message belongs to this call; it may
    // still be null, which is why there is a fallback text.
    if (*handle == nullptr) {
      const char* err = ::dlerror();
      return Status::IoError("cannot load " + path + ": " + (err != nullptr ? err : "unknown error"));
    }
    return Status::Ok();
  }
  void* Symbol(void* handle, const char* name) override { return ::dlsym(handle, name); }
};

}  // namespace

// A function-local static, so the one DlOpener is built on the first call and shared by every
// loader that takes the default.
LibraryOpener* LibraryOpener::Default() {
  static LibraryOpener* opener = new DlOpener();
  return opener;
}

// For example, "Demo.Greeter" gives "SOFTWARE\Classes\Demo.Greeter", the key that Create reads and
// RegisterComponent writes.
std::string ComponentKeyPath(const std::string& prog_id) { return "SOFTWARE\\Classes\\" + prog_id; }

Status ComponentLoader::Create(const std::string& prog_id, void** object) {
  *object = nullptr;
  const std::string what = "component " + prog_id;
  if (prog_id.empty()) return Status::Invalid("component: empty ProgID");

  std::optional<RegistryValue> code_base = registry_->Query(ComponentKeyPath(prog_id), kComponentCodeBase);
  // A missing value, a value of another type and an empty text are all reported as not registered;
  // the empty check also makes front() below valid.
  if (!code_base || code_base->type != RegistryValue::Type::kString || code_base->text.empty()) {
    return Status::NotFound(what + " is not registered (no " + kComponentCodeBase + " under HKEY_LOCAL_MACHINE\\" +
                            ComponentKeyPath(prog_id) + " in " + registry_->file_path() + ")");
  }
  const std::string& library = code_base->text;
  if (library.front() != '/') {
    return Status::Invalid(what + ": " + kComponentCodeBase + " " + library + " is not an absolute host path");
  }
  FileInfo info;
  // A failed stat or a directory counts as missing, so a plain absent file gives NotFound here
  // rather than the loader's IoError.
  if (!env_->GetFileInfo(library, &info).ok() || info.is_directory) {
    return Status::NotFound(what + ": library " + library + " not found");
  }

  void* handle = nullptr;
  Status s = opener_->Open(library, &handle);
  if (!s.ok()) return Status::IoError(what + ": " + s.message());

  // The version symbol is optional: a library that lacks it is loaded without any version check.
  if (void* abi = opener_->Symbol(handle, kComponentAbiSymbol)) {
    int version = reinterpret_cast<AbiVersionFn>(abi)();
    if (version != kComponentAbiVersion) {
      return Status::Invalid(what + ": library " + library + " is built for interface version " +
                             std::to_string(version) + ", this program needs " +
                             std::to_string(kComponentAbiVersion));
    }
  }
  void* factory = opener_->Symbol(handle, kComponentFactorySymbol);
  if (factory == nullptr) {
    return Status::NotFound(what + ": library " + library + " does not export " + kComponentFactorySymbol);
  }
  // Exceptions are caught here so that a throwing factory turns into an IoError and *object stays
  // null.
  try {
    *object = reinterpret_cast<FactoryFn>(factory)(prog_id.c_str());
  } catch (const std::exception& e) {
    return Status::IoError(what + ": the factory of " + library + " failed: " + e.what());
  } catch (...) {
    return Status::IoError(what + ": the factory of " + library + " failed");
  }
  // The factory signals that it does not make this ProgID by returning null.
  if (*object == nullptr) {
    return Status::NotFound(what + ": library " + library + " does not make this ProgID");
  }
  return Status::Ok();
}

Status RegisterComponent(Registry* registry, const std::string& prog_id, const std::string& library_path) {
  if (prog_id.empty()) return Status::Invalid("register component: empty ProgID");
  // This is the same absolute-path rule that Create enforces, so a CodeBase written here passes
  // that check.
  if (library_path.empty() || library_path.front() != '/') {
    return Status::Invalid("register component " + prog_id + ": " + library_path + " is not an absolute host path");
  }
  return registry->SetString(ComponentKeyPath(prog_id), kComponentCodeBase, library_path);
}

}  // namespace zefora
