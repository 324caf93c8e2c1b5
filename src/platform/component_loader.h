// Components created by ProgID: the stand-in for COM object creation.
//
// A component is registered under the registry key
//   HKEY_LOCAL_MACHINE\SOFTWARE\Classes\<ProgID>
// with the string value CodeBase = the absolute host path of a shared
// library. Creating it loads that library (dlopen) and calls its factory.
//
// The contract a component library fulfils:
//
//   extern "C" void* zefora_create_component(const char* prog_id);
//     Answers a new object for `prog_id` (the ProgID exactly as the program
//     asked for it), or nullptr when the library does not make that ProgID.
//     The object is a C++ object implementing the component's interface, an
//     abstract class with a virtual destructor declared in a header of this
//     program's tree; the void* is the pointer to that interface type
//     (static_cast<Interface*>(object) before the conversion to void*), so
//     that the caller can static_cast it back. The caller owns the object
//     and deletes it through the interface. The factory lets no exception
//     out.
//
//   extern "C" int zefora_component_abi_version(void);      (recommended)
//     Answers kComponentAbiVersion as the library was built. When exported,
//     the loader refuses a library built for another version.
//
//   extern "C" const char* zefora_component_prog_ids(void);  (for registration)
//     The ProgIDs the library makes, separated by newlines. The registration
//     tool (zefora-regcomp) reads it to write each ProgID's CodeBase.
//
// ZEFORA_COMPONENT_FACTORY(fn, prog_ids) below defines all three for a
// function `void* fn(const char* prog_id)` and a text of ProgIDs. Library and program must be built with
// the same compiler and C++ standard library. A loaded library is never
// unloaded: its objects may live to the end of the process.
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/registry.h"
#include "platform/status.h"

namespace zefora {

// Raised whenever an interface a component implements gains or loses a
// method (2: RecmanComponent::UsePrivateSnapshot; 3: the record manager lists
// progress records, RecmanComponent::ListProgress; 4: the run journal,
// RecmanComponent::SetJournalRun and its readers; 5: writes sent without
// waiting, RecmanComponent::SetSendAhead and WorkRefusedAhead; 6: Get Equal
// searches read ahead, RecmanComponent::ReadAheadEqual, and FileInfo carries
// the link count -- components reach the host through Env, and a FileInfo of
// another size is written past its end).
constexpr int kComponentAbiVersion = 6;
constexpr char kComponentFactorySymbol[] = "zefora_create_component";
constexpr char kComponentProgIdsSymbol[] = "zefora_component_prog_ids";
constexpr char kComponentAbiSymbol[] = "zefora_component_abi_version";
constexpr char kComponentCodeBase[] = "CodeBase";

// "SOFTWARE\Classes\<ProgID>".
std::string ComponentKeyPath(const std::string& prog_id);

// How shared libraries are opened; tests replace it.
class LibraryOpener {
 public:
  virtual ~LibraryOpener() = default;
  // The real one (dlopen, dlsym). Never deleted.
  static LibraryOpener* Default();
  // Loads the library at `path`; the handle stays valid for the process.
  virtual Status Open(const std::string& path, void** handle) = 0;
  // The address of an exported symbol, nullptr when there is none.
  virtual void* Symbol(void* handle, const char* name) = 0;
};

class ComponentLoader {
 public:
  ComponentLoader(Env* env, Registry* registry, LibraryOpener* opener = LibraryOpener::Default())
      : env_(env), registry_(registry), opener_(opener) {}

  // Creates the component registered under `prog_id`; on success *object is
  // the factory's object (never null). A Status that names the ProgID and
  // the library for every failure: NotFound when the ProgID is not
  // registered, its library is missing, lacks the factory or does not make
  // the ProgID; Invalid for a CodeBase that is not an absolute path or a
  // library of another ABI version; IoError when loading fails.
  Status Create(const std::string& prog_id, void** object);

 private:
  Env* env_;
  Registry* registry_;
  LibraryOpener* opener_;
};

// Registers `prog_id` with its library: writes CodeBase.
Status RegisterComponent(Registry* registry, const std::string& prog_id, const std::string& library_path);

}  // namespace zefora

#define ZEFORA_COMPONENT_FACTORY(fn, prog_ids)                                                         \
  extern "C" __attribute__((visibility("default"))) int zefora_component_abi_version(void) {         \
    return ::zefora::kComponentAbiVersion;                                                             \
  }                                                                                                    \
  extern "C" __attribute__((visibility("default"))) void* zefora_create_component(const char* prog_id) { \
    return fn(prog_id);                                                                                \
  }                                                                                                    \
  extern "C" __attribute__((visibility("default"))) const char* zefora_component_prog_ids(void) {    \
    return prog_ids;                                                                                   \
  }
