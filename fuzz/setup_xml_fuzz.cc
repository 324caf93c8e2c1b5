// Fuzz target: Setup.Xml, the list of table files of a release. The input
// is the file; the table-file update runs over it in a scratch procedure
// whose archives are always older than the application, and nothing may be
// written outside the archives and the shared database's folder.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "env/login_data.h"
#include "env/messages.h"
#include "env/table_update.h"
#include "env/work_folders.h"
#include "fuzz_support.h"

using namespace zefora;

namespace {


fuzz::FuzzProcedure& Procedure() {
  static fuzz::FuzzProcedure procedure;
  static bool ready = [] {
    fuzz::FuzzProcedure* p = &procedure;
    Env* env = Env::Default();
    std::string c = p->root() + "/c";
    for (const char* dir : {"/PROC/SETUP", "/PROC/SETUP/TAB", "/PROC/ARCHIVI", "/PROC/ARCHIVI/LOG", "/ORVODB",
                            "/ORVODB_SETUP"}) {
      env->CreateDir(c + dir);
    }
    p->Write("SETUP/TAB/NAZIONI.DAT", "nazioni");
    p->Write("SETUP/COMUNI.DAT", "comuni");
    p->Write("LASTVER.INI", "[APPLICATION]\r\nVERSION=2.1.0.0\r\nBUILD=5\r\n");
    env->WriteFileAtomic(c + "/ORVODB_SETUP/COMUNI.DAT", "comuni");
    return true;
  }();
  (void)ready;
  return procedure;
}

// The entries of a folder, sorted.
std::vector<std::string> Entries(Env* env, const std::string& folder) {
  std::vector<std::string> names;
  env->ListDir(folder, &names);
  std::vector<std::string> kept;
  for (const std::string& n : names) {
    if (n != "." && n != "..") kept.push_back(n);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzProcedure& proc = Procedure();
  Env* env = Env::Default();
  proc.Write("SETUP/Setup.Xml", std::string_view(reinterpret_cast<const char*>(data), size));
  proc.Write("ARCHIVI/ArcVer.Ini", "[ARCHIVE]\r\nVERSION=2.0.0.0\r\nBUILD=1\r\n");
  std::string c = proc.root() + "/c";
  static const std::vector<std::string> drive_before = Entries(env, c);
  static const std::vector<std::string> proc_before = Entries(env, c + "/PROC");

  fuzz::RecordedExit ending;
  MessageService messages(proc.host(), &ending.exit);
  LoginData login;
  login.ArchiveDrive = "C:";
  login.UserNumber = 7;
  WorkFolders folders = WorkFolders::FromCurrentFolder("C:\\PROC");
  TableUpdateContext context;
  context.host = proc.host();
  context.messages = &messages;
  context.login = &login;
  context.folders = &folders;
  context.GetProgram = [](int32_t key, int32_t) {
    UmProgram p;
    if (key == 16) {
      p.Drive = "C:";
      p.ArchiveDrive = "C:";
      p.CompletePath = "\\ORVODB";
    }
    return p;
  };
  context.LockProgramExclusive = [](int32_t, int32_t) { return true; };
  context.UnlockProgramExclusive = [](int32_t, int32_t) {};
  TableUpdate(context).UpdateTables("C:");

  // Nothing new on drive C or in the procedure folder, whatever the names.
  if (Entries(env, c) != drive_before || Entries(env, c + "/PROC") != proc_before) std::abort();
  return 0;
}
