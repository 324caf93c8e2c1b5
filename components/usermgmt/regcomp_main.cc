// zefora-regcomp: registers a component library, the stand-in for the
// suite's assembly registration tool (Regasm).
//
//   zefora-regcomp LIBRARY ["/tlb:TYPELIB"] [/codebase]
//
// LIBRARY is a Windows path (placed through the prefix's drives) or a host
// path. The library must be a component library of this program: it exports
// the platform's factory and the list of the ProgIDs it makes
// (zefora_component_prog_ids, newline separated). Each ProgID is written to
// the prefix's registry as SOFTWARE\Classes\<ProgID> with CodeBase = the
// library's host path. The type library argument is accepted and not used:
// there are no type libraries here. Exit status 0 registered, 1 failed, 2
// usage.
#include <iostream>
#include <string>
#include <vector>

#include "platform/component_loader.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace {

constexpr char kUsage[] =
    "usage: zefora-regcomp LIBRARY [\"/tlb:TYPELIB\"] [/codebase]\n"
    "Registers the ProgIDs a component library makes: writes SOFTWARE\\Classes\\<ProgID>\n"
    "CodeBase=<library> into the registry of the prefix (ZEFORA_PREFIX, default ~/.zefora).\n"
    "LIBRARY is a Windows path such as C:\\NARO-STD\\ComponentiCondivisi\\X\\lib.dll or a host path.\n"
    "Options: --help (this text), --version.\n"
    "Exit status: 0 registered, 1 failed, 2 usage error.\n";

typedef const char* (*ProgIdsFn)(void);
typedef int (*AbiVersionFn)(void);

bool IsWindowsPath(const std::string& p) {
  return (p.size() >= 2 && p[1] == ':') || p.find('\\') != std::string::npos;
}

int UsageError(const std::string& text) {
  std::cerr << "zefora-regcomp: " << text << "\nzefora-regcomp: see 'zefora-regcomp --help' for the usage\n";
  return 2;
}

int Fail(const std::string& text) {
  std::cerr << "zefora-regcomp: " << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zefora;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "zefora-regcomp " << ZEFORA_VERSION << "\n";
      return 0;
    }
    if (arg.rfind("/tlb:", 0) == 0 || arg == "/codebase" || arg == "/silent") continue;
    if (!arg.empty() && arg[0] == '-') return UsageError("unknown option " + arg);
    if (!library.empty()) return UsageError("one library only (" + library + ", " + arg + ")");
    library = arg;
  }
  if (library.empty()) return UsageError("no library given");

  Env* env = Env::Default();
  std::string prefix = DriveMap::DefaultPrefix(env);
  std::string host_path = library;
  if (IsWindowsPath(library)) {
    std::string cp1252;
    Utf8ToCp1252(library, &cp1252);
    DriveMap drives(env, prefix);
    Status s = drives.ToHostPath(cp1252, &host_path);
    if (!s.ok()) return Fail("cannot place " + library + " on this machine: " + s.message());
  }
  FileInfo info;
  if (!env->GetFileInfo(host_path, &info).ok() || info.is_directory) return Fail("no library at " + host_path);

  LibraryOpener* opener = LibraryOpener::Default();
  void* handle = nullptr;
  Status s = opener->Open(host_path, &handle);
  if (!s.ok()) return Fail(s.message());
  if (void* abi = opener->Symbol(handle, kComponentAbiSymbol)) {
    int version = reinterpret_cast<AbiVersionFn>(abi)();
    if (version != kComponentAbiVersion) {
      return Fail(host_path + " is built for component version " + std::to_string(version) + ", not " +
                  std::to_string(kComponentAbiVersion));
    }
  }
  if (opener->Symbol(handle, kComponentFactorySymbol) == nullptr) {
    return Fail(host_path + " is not a component library (no " + kComponentFactorySymbol + ")");
  }
  void* list = opener->Symbol(handle, zefora::kComponentProgIdsSymbol);
  if (list == nullptr) return Fail(host_path + " does not tell its ProgIDs (no " + zefora::kComponentProgIdsSymbol + ")");
  const char* text = reinterpret_cast<ProgIdsFn>(list)();
  std::vector<std::string> prog_ids;
  std::string current;
  for (const char* p = text == nullptr ? "" : text;; ++p) {
    if (*p == '\n' || *p == '\0') {
      if (!current.empty()) prog_ids.push_back(current);
      current.clear();
      if (*p == '\0') break;
    } else if (*p != '\r') {
      current += *p;
    }
  }
  if (prog_ids.empty()) return Fail(host_path + " makes no ProgID");

  Registry registry(env, Registry::FileInPrefix(prefix));
  for (const std::string& id : prog_ids) {
    s = RegisterComponent(&registry, id, host_path);
    if (!s.ok()) return Fail("cannot register " + id + ": " + s.message());
    std::cout << "registered " << id << " -> " << host_path << "\n";
  }
  return 0;
}
