// TestInstallation: for tests only. A complete little installation of the
// suite in a temporary folder: a prefix whose drive C: holds the
// installation root C:\NARO-STD\ with DrvUte.ini, the user store (made with
// the real zefora-users tool) and the procedure folder
// C:\NARO-STD\2023\CU-2023, which is the current folder; a registry with the
// installation root, the user-management component's CodeBase and the
// access code; message boxes that record what they show; an orderly end
// that is observed instead of ending the test.
//
// Also ForkChild, to run a piece of a test in a second real process.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "env/login_data.h"
#include "env/program_exit.h"
#include "env/test_message_boxes.h"
#include "env/user_management.h"
#include "platform/component_loader.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/test_temp_dir.h"

namespace zefora {

// The real host with a chosen current folder and environment variables.
class InstallationEnv : public EnvWrapper {
 public:
  InstallationEnv() : EnvWrapper(Env::Default()) {}
  Status GetCurrentDir(std::string* path) override {
    *path = current_dir;
    return Status::Ok();
  }
  std::optional<std::string> GetEnvVar(const std::string& name) override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::string current_dir;
  std::map<std::string, std::string> vars;
};

class TestInstallation {
 public:
  static constexpr const char* kAccessCode = "482913";

  TestInstallation()
      : drives(&env, dir.Sub("prefix")), registry(&env, dir.Sub("prefix/registry.ini")) {
    host.env = &env;
    host.drives = &drives;
    host.registry = &registry;
    host.boxes = &boxes;
    program_exit.set_terminate([this](int status) { exit_status = status; });
    ok = Build();
  }

  // Host path of a path on drive C ("NARO-STD\\x" -> <dir>/c/NARO-STD/x).
  std::string C(const std::string& relative) const {
    std::string p = dir.Sub("c/" + relative);
    for (char& ch : p) {
      if (ch == '\\') ch = '/';
    }
    return p;
  }

  // Runs zefora-users on the store of C:\NARO-STD\ and answers its exit status.
  int Users(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> argv = {std::string(ZEFORA_BINARY_DIR) + "/components/usermgmt/zefora-users", "--store",
                                     C("NARO-STD")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessStartOptions options;
    options.stdin_data = input;
    options.discard_stdout = true;
    std::unique_ptr<RunningProcess> p;
    if (!ProcessRunner::Default()->Start(argv, options, &p).ok()) return -1;
    bool ended = false;
    int status = -1;
    for (int i = 0; i < 3000 && !ended; ++i) {
      if (!p->Poll(&ended, &status).ok()) return -1;
      if (!ended) env.SleepMs(10);
    }
    if (!ended) p->Kill();
    return ended ? status : -1;
  }

  bool Write(const std::string& relative, const std::string& contents) {
    return env.WriteFileAtomic(C(relative), contents).ok();
  }

  // The texts of the boxes shown so far.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes.shown) texts.push_back(b.text);
    return texts;
  }

  TempDir dir;
  InstallationEnv env;
  DriveMap drives;
  Registry registry;
  FakeMessageBoxes boxes;
  Host host;
  LoginData login;
  ProgramExit program_exit;
  std::optional<int> exit_status;  // set when ExitProgram ended "the process"
  bool ok = false;

 private:
  bool Build() {
    for (const char* d : {"c", "c/NARO-STD", "c/NARO-STD/2023", "c/NARO-STD/2023/CU-2023"}) {
      if (!env.CreateDir(dir.Sub(d)).ok()) return false;
    }
    if (!drives.MapDrive('C', dir.Sub("c")).ok()) return false;
    env.current_dir = C("NARO-STD/2023/CU-2023");
    if (!Write("NARO-STD/DrvUte.ini", "[Drive]\r\nDbUtenti=C:\r\n")) return false;
    if (!registry.SetString(kInstallRootKey, "C:", "NARO-STD").ok()) return false;
    if (!registry.SetString(kAccessCodeKey, kAccessCodeValue, kAccessCode).ok()) return false;
    if (!RegisterComponent(&registry, kUserManagerProgId,
                           std::string(ZEFORA_BINARY_DIR) + "/components/usermgmt/libzefora_usermgmt.so")
             .ok()) {
      return false;
    }
    if (Users({"init"}, std::string(kAccessCode) + "\n") != 0) return false;
    if (Users({"user", "add", "1", "Mario Rossi", "--alias", "MR"}) != 0) return false;
    if (Users({"program", "add", "CER2023", "--id", "46", "--name", "Certificazione Unica 2023", "--drive", "C:",
               "--archive-drive", "C:", "--key-drive", "C:", "--path", "\\NARO-STD\\2023\\CU-2023", "--key", "CER",
               "--year", "2023"}) != 0) {
      return false;
    }
    if (Users({"program", "add", "ORVODB", "--id", "16", "--name", "Database unico", "--drive", "C:",
               "--archive-drive", "C:", "--path", "\\NARO-STD\\ORVODB"}) != 0) {
      return false;
    }
    if (Users({"program", "grant", "CER2023", "1"}) != 0) return false;
    login.ArchiveDrive = "C:";
    login.KeyDrive = "C:";
    return true;
  }
};

// Runs `child` in a forked process, which then reports its answer (one
// byte) on a pipe and stays alive, holding whatever it took, until killed.
class ForkChild {
 public:
  explicit ForkChild(const std::function<char()>& child) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      char c = child();
      if (write(fds[1], &c, 1) != 1) _exit(3);
      for (;;) pause();
    }
    close(fds[1]);
    if (read(fds[0], &answer_, 1) != 1) answer_ = '?';
    close(fds[0]);
  }
  ~ForkChild() { Kill(); }

  char answer() const { return answer_; }
  pid_t pid() const { return pid_; }
  // SIGKILL: the child ends without any clean-up of its own.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  char answer_ = '?';
};

}  // namespace zefora
