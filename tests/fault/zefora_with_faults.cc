// zefora_with_faults: the `zefora` program with host failures injected, for
// the fault tests (tests/fault_test.cc). It is the program's own entry over
// a FaultEnv and with the SQLite fault VFS; the faults are read from
// ZEFORA_FAULT_PLAN (fault_plan.h). Without it, it is `zefora`.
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
  static FaultEnv env(zefora::Env::Default(), rules);
  return zefora::Main(argc, argv, &env);
}
