/*
 * Sets up a fresh SQLite installation and one workstation in a temporary folder. It then breaks
 * one part at a time, runs the doctor, and compares the comma-joined names of the failing checks
 * with the expected ones. Each case is mended and the doctor is run again to confirm the
 * workstation passes once more. All cases share one installation, so every mend must leave it
 * exactly as it was found. PrinterEnv lets a case remove the default printer without touching the
 * host's.
 */
#include "demo_install/workstation_doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "demo_install/demo_sources.h"
#include "demo_install/workstation_setup.h"
#include "platform/instance_lock.h"
#include "platform/test_temp_dir.h"

namespace zefora::demo {
namespace {

// The host with a default printer of the test's choosing.
class PrinterEnv : public EnvWrapper {
 public:
  PrinterEnv() : EnvWrapper(Env::Default()) {}
  // Public so that a case can clear the printer and restore it.
  std::string DefaultPrinterName() override { return printer; }
  std::string printer = "office";
};

// Joins failing names with commas in report order, such as "prefix,login". It is empty when all
// checks pass, which is what the healthy case expects.
std::string Failed(const std::vector<DoctorCheck>& checks) {
  std::string names;
  for (const DoctorCheck& check : checks) {
    if (!check.ok) names += (names.empty() ? "" : ",") + check.name;
  }
  return names;
}

// Used only in failure messages, to show the whole report.
std::string Report(const std::vector<DoctorCheck>& checks) {
  std::string text;
  for (const DoctorCheck& check : checks) text += DoctorLine(check);
  return text;
}

// An ASSERT in a void helper returns only from the helper; the test records the failure and
// carries on.
void Rename(const std::string& from, const std::string& to) { ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0); }

// Replaces only the first occurrence and fails the test when it is absent. The private write keeps
// the file readable by its owner only, so editing registry.ini does not also fail the secret files
// check.
void Replace(const std::string& file, const std::string& from, const std::string& to) {
  std::string text;
  ASSERT_TRUE(Env::Default()->ReadFile(file, &text).ok());
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  ASSERT_TRUE(Env::Default()->WritePrivateFileAtomic(file, text).ok());
}

// A workstation just set up on a SQLite installation passes every check;
// each part broken in turn fails its own check (and only the checks that
// depend on it), with something to do, and the workstation passes again
// once the part is mended.
TEST(WorkstationDoctorTest, EachBrokenPartFailsItsOwnCheck) {
  TempDir dir;
  PrinterEnv env;
  SetupOptions setup;
  setup.install.prefix = dir.Sub("ws");
  setup.install.drive = 'S';
  setup.install.shared_folder = dir.Sub("share");
  ASSERT_TRUE(LocateDemoSources(&env, env.ExecutablePath(), InstalledLayout{}, &setup.install.sources).ok());
  ASSERT_TRUE(CreateDirs(&env, setup.install.shared_folder).ok());
  std::string report;
  Status s = SetUpNewInstallation(&env, setup, &report);
  ASSERT_TRUE(s.ok()) << s.ToString();

  // The installation root in the shared folder; the cases break the files under it.
  const std::string root = dir.Sub("share/NARO-STD");
  const std::string registry = dir.Sub("ws/registry.ini");
  std::unique_ptr<HeldLock> run_lock;
  DoctorOptions options;
  options.prefix = setup.install.prefix;
  // A password file inside the temporary folder keeps the user's own ~/.pgpass out of the secret
  // files check. It is never created, so the check skips it.
  options.passfile = dir.Sub("pgpass");

  struct Case {
    const char* name;
    std::function<void()> do_break;
    std::function<void()> mend;
    const char* failed;  // the checks that fail, in report order
  };
  // Some parts fail their dependents as well: a refused access code or an unknown user fails the
  // record manager, and a failed prefix, registry, drive or procedure folder check fails the
  // login.
  const Case cases[] = {
      {"healthy", [] {}, [] {}, ""},
      {"no default printer", [&] { env.printer.clear(); }, [&] { env.printer = "office"; }, "printer"},
      {"no prefix", [&] { options.prefix = dir.Sub("elsewhere"); }, [&] { options.prefix = setup.install.prefix; },
       "prefix,login"},
      {"no access code registered", [&] { Replace(registry, "AccessCode=", "Other="); },
       [&] { Replace(registry, "Other=", "AccessCode="); }, "registry,login"},
      {"an access code the user store refuses", [&] { Replace(registry, "AccessCode=", "AccessCode=9"); },
       [&] { Replace(registry, "AccessCode=9", "AccessCode="); }, "login,record manager"},
      {"a user the store does not know", [&] { options.user_number = 7; }, [&] { options.user_number = 1; },
       "login,record manager"},
      {"the shared folder not mounted", [&] { Rename(dir.Sub("share"), dir.Sub("share.off")); },
       [&] { Rename(dir.Sub("share.off"), dir.Sub("share")); }, "drives,login"},
      {"the procedure folder missing", [&] { Rename(root + "/2023", root + "/2023.off"); },
       [&] { Rename(root + "/2023.off", root + "/2023"); }, "procedure folder,login"},
      {"the catalogue missing", [&] { Rename(root + "/2023/CU-2023/TAB_CER.XML", root + "/TAB_CER.off"); },
       [&] { Rename(root + "/TAB_CER.off", root + "/2023/CU-2023/TAB_CER.XML"); }, "catalogue,record manager"},
      {"secrets readable by others", [&] { ASSERT_EQ(::chmod((root + "/" + kSecretsFileName).c_str(), 0644), 0); },
       [&] { ASSERT_EQ(::chmod((root + "/" + kSecretsFileName).c_str(), 0600), 0); }, "secret files"},
      {"a run under way", [&] { ASSERT_TRUE(AcquireInstanceLock(&env, options.prefix, "zefora", &run_lock).ok()); },
       [&] { run_lock.reset(); }, "run lock"},
      {"the lock folder is a file",
       [&] {
         // The lock folder is replaced by an empty file of the same name.
         ASSERT_EQ(::rmdir((root + "/Utenti/Lock").c_str()), 0);
         ASSERT_TRUE(env.WriteFileAtomic(root + "/Utenti/Lock", "").ok());
       },
       [&] {
         ASSERT_EQ(::unlink((root + "/Utenti/Lock").c_str()), 0);
         ASSERT_EQ(::mkdir((root + "/Utenti/Lock").c_str(), 0755), 0);
       },
       "lock folder"},
      {"the reference database missing", [&] { Rename(root + "/Riferimento.sqlite", root + "/Rif.off"); },
       [&] { Rename(root + "/Rif.off", root + "/Riferimento.sqlite"); }, "reference database"},
      {"RecMan.ini names no storage",
       [&] { Replace(root + "/RecMan.ini", "Backend=SQLite", "Backend=Nonsense"); },
       [&] { Replace(root + "/RecMan.ini", "Backend=Nonsense", "Backend=SQLite"); }, "archives"},
  };
  // The cases run in order on the same installation, so a case that fails to mend would carry over
  // into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.do_break();
    std::vector<DoctorCheck> checks = RunDoctor(&env, options);
    EXPECT_EQ(Failed(checks), c.failed) << Report(checks);
    // A run can start exactly when no check is expected to fail.
    EXPECT_EQ(RunCanStart(checks), std::string(c.failed).empty());
    for (const DoctorCheck& check : checks) {
      if (!check.ok) {
        // Every failing check must carry something to do.
        EXPECT_FALSE(check.todo.empty()) << check.name;
      }
    }
    c.mend();
    checks = RunDoctor(&env, options);
    EXPECT_TRUE(RunCanStart(checks)) << "after mending:\n" << Report(checks);
  }
}

}  // namespace
}  // namespace zefora::demo
