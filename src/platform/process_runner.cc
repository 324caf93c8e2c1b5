/*
 * Starts host programs straight from an argument vector with posix_spawn and tracks each one
 * through a PosixProcess. Start checks the program path, writes the caller's input into a
 * close-on-exec pipe and closes the pipe's write end. It then spawns the program with the pipe's
 * read end as standard input, optionally /dev/null as standard output, and the caller's
 * environment merged with the extra entries. PosixProcess caches the exit status once waitpid
 * reports the end, and both Poll and Kill read and set that cache.
 */
#include "platform/process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zefora {

namespace {

// Standard input is filled before the program starts, so it must fit in a
// pipe's buffer.
constexpr size_t kMaxStdinBytes = 60 * 1024;

class PosixProcess : public RunningProcess {
 public:
  explicit PosixProcess(pid_t pid) : pid_(pid) {}
  ~PosixProcess() override {
    // Collect an ended program; a running one is left to run.
    if (!ended_) {
      int status = 0;
      ::waitpid(pid_, &status, WNOHANG);
    }
  }

  int pid() const override { return static_cast<int>(pid_); }

  Status Poll(bool* ended, int* exit_status) override {
    if (!ended_) {
      int status = 0;
      pid_t r;
      // The wait is retried when a signal interrupts it; with WNOHANG a still running program
      // answers 0 and leaves ended_ false.
      do {
        r = ::waitpid(pid_, &status, WNOHANG);
      } while (r < 0 && errno == EINTR);
      if (r < 0) return Status::FromErrno(errno, "wait for process " + std::to_string(pid_));
      if (r == pid_) {
        ended_ = true;
        // Example: an end by SIGKILL (9) gives 128 + 9 = 137.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    *ended = ended_;
    *exit_status = exit_status_;
    return Status::Ok();
  }

  void Kill() override {
    // ended_ is only set after the pid has been reaped, and a reaped pid may already belong to
    // another process, so no signal is sent.
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // The blocking wait reaps the killed program, so its status is known without a later Poll.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    exit_status_ = 128 + SIGKILL;
  }

 private:
  pid_t pid_;
  bool ended_ = false;
  int exit_status_ = 0;
};

class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The caller's environment with `extra` ("NAME=value") added or replacing.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  // A caller entry is dropped when any extra entry has the same name, meaning the text before the
  // first '=', compared with case. An entry without '=' is wholly its name. Example: caller
  // PATH=/usr/bin with extra PATH=/bin keeps only PATH=/bin, appended after the kept entries.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) {
      if (x.substr(0, x.find('=')) == name) replaced = true;
    }
    if (!replaced) merged.push_back(entry);
  }
  for (const std::string& x : extra) merged.push_back(x);
  return merged;
}

class PosixProcessRunner : public ProcessRunner {
 public:
  Status Start(const std::vector<std::string>& argv, const ProcessStartOptions& options,
               std::unique_ptr<RunningProcess>* process) override {
    // Every failure below then leaves *process null.
    process->reset();
    if (argv.empty() || argv[0].empty()) return Status::Invalid("no program to start");
    if (options.stdin_data.size() > kMaxStdinBytes) {
      return Status::Invalid("too much input for " + argv[0]);
    }
    // Both checks run before any pipe exists: a missing path fails the first, and an existing file
    // without execute permission fails the second.
    if (::access(argv[0].c_str(), F_OK) != 0) return Status::FromErrno(errno, "program " + argv[0]);
    if (::access(argv[0].c_str(), X_OK) != 0) return Status::FromErrno(errno, "program " + argv[0]);

    int fds[2];
    // Close-on-exec keeps both ends out of the program; only the copy that the dup2 action makes
    // on descriptor 0 reaches it.
    if (::pipe2(fds, O_CLOEXEC) != 0) return Status::FromErrno(errno, "pipe for " + argv[0]);
    ScopedFd read_end(fds[0]);
    ScopedFd write_end(fds[1]);
    size_t done = 0;
    // Partial writes advance done; interrupted ones are retried.
    while (done < options.stdin_data.size()) {
      ssize_t n = ::write(write_end.get(), options.stdin_data.data() + done, options.stdin_data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, "input for " + argv[0]);
      }
      done += static_cast<size_t>(n);
    }
    // With the write end closed, the program reads end of input right after stdin_data, or at once
    // when it is empty.
    write_end.reset(-1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, read_end.get(), STDIN_FILENO);
    if (options.discard_stdout) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_entries = MergedEnvironment(options.environment);
    std::vector<char*> env_pointers;
    // These pointers point into argv and env_entries, which stay unchanged until posix_spawn has
    // returned.
    for (std::string& e : env_entries) env_pointers.push_back(e.data());
    env_pointers.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number rather than setting errno.
    if (rc != 0) return Status::FromErrno(rc, "start " + argv[0]);
    *process = std::make_unique<PosixProcess>(pid);
    return Status::Ok();
  }
};

}  // namespace

ProcessRunner* ProcessRunner::Default() {
  // It is created once on first use, which is thread-safe for a function-local static, and it is
  // never freed.
  static ProcessRunner* runner = new PosixProcessRunner();
  return runner;
}

}  // namespace zefora
