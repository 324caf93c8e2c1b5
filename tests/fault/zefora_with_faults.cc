// zefora_with_faults: the `zefora` program with host failures injected, for
// the fault tests (tests/fault_test.cc). It is the program's own entry over
// a FaultEnv and with the SQLite fault VFS; the faults are read from
// ZEFORA_FAULT_PLAN (fault_plan.h). ZEFORA_TEST_HOST_NAME, when set, is the
// name the host gives itself (/proc/sys/kernel/hostname), for the tests of
// what a run must not depend on. Without either, it is `zefora`.
//
// A test-only build target: it is never installed, and the program that
// users run has no way to take a fault plan.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fault/fault_env.h"
#include "fault/fault_plan.h"
#include "fault/sqlite_fault_vfs.h"
#include "platform/env.h"
#include "run/zefora_main.h"

namespace {

// The host under another name.
class NamedHostEnv : public zefora::EnvWrapper {
 public:
  NamedHostEnv(zefora::Env* target, std::string name) : EnvWrapper(target), name_(std::move(name)) {}
  zefora::Status ReadFile(const std::string& path, std::string* contents) override {
    if (path != "/proc/sys/kernel/hostname") return EnvWrapper::ReadFile(path, contents);
    *contents = name_ + "\n";
    return zefora::Status::Ok();
  }
  std::string HostName() override { return name_; }

 private:
  std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace zefora::fault;
  const char* text = std::getenv("ZEFORA_FAULT_PLAN");
  std::vector<FaultRule> rules;
  std::string error;
  if (!ParseFaultPlan(text != nullptr ? text : "", &rules, &error)) {
    std::fprintf(stderr, "zefora_with_faults: ZEFORA_FAULT_PLAN: %s\n", error.c_str());
    return 2;
  }
  if (!InstallSqliteFaultVfs(rules)) {
    std::fprintf(stderr, "zefora_with_faults: the SQLite fault VFS could not be registered\n");
    return 2;
  }
  // Lives to the end of the process: std::exit after a fatal message does
  // not destroy main's locals.
  const char* host_name = std::getenv("ZEFORA_TEST_HOST_NAME");
  static NamedHostEnv named_host(zefora::Env::Default(), host_name != nullptr ? host_name : "");
  static FaultEnv env(host_name != nullptr ? &named_host : zefora::Env::Default(), rules);
  return zefora::Main(argc, argv, &env);
}
