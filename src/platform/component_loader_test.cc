/*
 * Tests ComponentLoader with a FakeOpener that maps library paths to tables of symbol addresses,
 * so the factories are plain functions in the test binary. The files on disk only have to exist to
 * pass Create's file check. One test creates a working component, one walks a table of failure
 * cases, and one uses the real dlopen opener on the C library and on a text file.
 */
#include "platform/component_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// A component interface and an implementation, as a library would hold them.
class Greeter {
 public:
  virtual ~Greeter() = default;
  virtual std::string Greet() const = 0;
};

class ItalianGreeter : public Greeter {
 public:
  std::string Greet() const override { return "ciao"; }
};

// The pointer is cast to Greeter* before it becomes void*, as the factory contract requires, so
// that the caller's static_cast back to Greeter* is valid. Any other ProgID gets null.
void* MakeGreeter(const char* prog_id) {
  if (std::string(prog_id) != "Demo.Greeter") return nullptr;
  return static_cast<Greeter*>(new ItalianGreeter());
}
// Lets the loader's catch of std::exception be exercised; its message must appear in the Status.
void* ThrowingFactory(const char*) { throw std::runtime_error("database gone"); }
int CurrentAbi() { return kComponentAbiVersion; }
// A version one above the program's, so the loader must refuse it.
int OtherAbi() { return kComponentAbiVersion + 1; }

// Libraries by path, each a table of exported symbols.
class FakeOpener : public LibraryOpener {
 public:
  Status Open(const std::string& path, void** handle) override {
    auto it = libraries.find(path);
    // An unknown path fails the way a real loader fails on a non-library file, with an IoError.
    if (it == libraries.end()) return Status::IoError(path + ": invalid ELF header");
    *handle = &it->second;
    return Status::Ok();
  }
  void* Symbol(void* handle, const char* name) override {
    // Symbol turns the handle back into the table that Open handed out.
    auto& symbols = *static_cast<std::map<std::string, void*>*>(handle);
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : it->second;
  }
  std::map<std::string, std::map<std::string, void*>> libraries;
};

class ComponentLoaderTest : public ::testing::Test {
 protected:
  // Every path in the test lies inside this directory, so an empty path would make the tests write
  // elsewhere.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // A library file on disk with the given exports.
  std::string Library(const std::string& name, std::map<std::string, void*> symbols) {
    // The file only has to exist for Create's GetFileInfo check. Its content is never read,
    // because FakeOpener answers from the table.
    std::string path = dir_.Sub(name);
    EXPECT_TRUE(env_->WriteFileAtomic(path, "\x7f" "ELF").ok());
    opener_.libraries[path] = std::move(symbols);
    return path;
  }
  Status Create(const std::string& prog_id, void** object) { return loader_.Create(prog_id, object); }

  Env* env_ = Env::Default();
  TempDir dir_;
  // Members are built in declaration order, so env_ and dir_ are ready before the registry and the
  // loader use them.
  Registry registry_{env_, dir_.Sub("registry.ini")};
  FakeOpener opener_;
  ComponentLoader loader_{env_, &registry_, &opener_};
};

TEST_F(ComponentLoaderTest, CreatesTheRegisteredComponent) {
  std::string lib = Library("libgreeter.so", {{kComponentFactorySymbol, reinterpret_cast<void*>(&MakeGreeter)},
                                              {kComponentAbiSymbol, reinterpret_cast<void*>(&CurrentAbi)}});
  ASSERT_TRUE(RegisterComponent(&registry_, "Demo.Greeter", lib).ok());
  // Shows that RegisterComponent writes CodeBase under the SOFTWARE\Classes key of the ProgID.
  EXPECT_EQ(registry_.Query("SOFTWARE\\Classes\\Demo.Greeter", "CodeBase")->text, lib);

  void* object = nullptr;
  Status s = Create("Demo.Greeter", &object);
  ASSERT_TRUE(s.ok()) << s.ToString();
  // The caller owns the object and deletes it through the interface, as the contract says.
  std::unique_ptr<Greeter> greeter(static_cast<Greeter*>(object));
  EXPECT_EQ(greeter->Greet(), "ciao");
}

TEST_F(ComponentLoaderTest, EveryFailureIsNamed) {
  auto factory = reinterpret_cast<void*>(&MakeGreeter);
  // A library without any symbols, so the lookup of the factory fails.
  std::string no_factory = Library("libempty.so", {});
  std::string other_abi = Library("libold.so", {{kComponentFactorySymbol, factory},
                                                {kComponentAbiSymbol, reinterpret_cast<void*>(&OtherAbi)}});
  // This library has no ABI symbol, so Create skips the version check and reaches the throwing
  // factory.
  std::string throwing = Library("libthrow.so", {{kComponentFactorySymbol, reinterpret_cast<void*>(&ThrowingFactory)}});
  // MakeGreeter answers null for "Other.ProgId", which gives the "does not make this ProgID" case.
  std::string makes_other = Library("libother.so", {{kComponentFactorySymbol, factory}});
  // The text file exists on disk but is absent from the opener's table, so Open fails with
  // IoError.
  std::string not_a_library = dir_.Sub("notes.txt");
  ASSERT_TRUE(env_->WriteFileAtomic(not_a_library, "text").ok());

  struct Case {
    const char* prog_id;
    std::string code_base;  // empty: not registered
    Status::Code code;
    const char* in_message;
  };
  // Missing.File is never written, so it fails the stat. Relative.Path fails before any file is
  // looked at.
  const Case cases[] = {
      {"Not.Registered", "", Status::Code::kNotFound, "is not registered"},
      {"Missing.File", dir_.Sub("libmissing.so"), Status::Code::kNotFound, "libmissing.so not found"},
      {"Relative.Path", "libgreeter.so", Status::Code::kInvalid, "not an absolute host path"},
      {"Not.Library", not_a_library, Status::Code::kIoError, "invalid ELF header"},
      {"No.Factory", no_factory, Status::Code::kNotFound, kComponentFactorySymbol},
      {"Old.Abi", other_abi, Status::Code::kInvalid, "interface version"},
      {"Throws", throwing, Status::Code::kIoError, "database gone"},
      {"Other.ProgId", makes_other, Status::Code::kNotFound, "does not make this ProgID"},
  };
  for (const Case& c : cases) {
    if (!c.code_base.empty()) {
      ASSERT_TRUE(registry_.SetString(ComponentKeyPath(c.prog_id), kComponentCodeBase, c.code_base).ok());
    }
    // Set to a non-null value so the last check proves that Create cleared it.
    void* object = reinterpret_cast<void*>(1);
    Status s = Create(c.prog_id, &object);
    EXPECT_EQ(s.code(), c.code) << c.prog_id << ": " << s.ToString();
    // Every message must name the ProgID, because Create puts it at the front of each message.
    EXPECT_NE(s.message().find(c.prog_id), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(c.in_message), std::string::npos) << s.message();
    EXPECT_EQ(object, nullptr);
  }
  // Registration rejects a relative path up front, before anything is written.
  EXPECT_EQ(RegisterComponent(&registry_, "X", "relative/lib.so").code(), Status::Code::kInvalid);
}

TEST_F(ComponentLoaderTest, RealLoaderReportsMissingFactoryAndBadFiles) {
  // The C library is surely loaded, and surely has no factory.
  Dl_info info;
  // dladdr gives the file of the shared object that holds getpid, which is the C library.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &info), 0);
  // Built with the default opener, so dlopen and dlsym really run.
  ComponentLoader real(env_, &registry_);
  ASSERT_TRUE(RegisterComponent(&registry_, "Libc", info.dli_fname).ok());
  void* object = nullptr;
  Status s = real.Create("Libc", &object);
  // The C library exports no factory and no version symbol, so the failure is NotFound from the
  // factory lookup.
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_NE(s.message().find(kComponentFactorySymbol), std::string::npos);

  std::string text = dir_.Sub("fake.so");
  ASSERT_TRUE(env_->WriteFileAtomic(text, "not a library").ok());
  ASSERT_TRUE(RegisterComponent(&registry_, "Fake", text).ok());
  s = real.Create("Fake", &object);
  // The file passes the stat, but dlopen rejects its contents, which gives IoError with the path
  // in the message.
  EXPECT_EQ(s.code(), Status::Code::kIoError) << s.ToString();
  EXPECT_NE(s.message().find("fake.so"), std::string::npos);
}

}  // namespace
}  // namespace zefora
