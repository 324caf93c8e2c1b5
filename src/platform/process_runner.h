// ProcessRunner: starting other programs and waiting for them.
//
// The stand-in for the host's process start and wait: a program is started
// from an argument vector (no shell, so no text of a command line is ever
// interpreted by one), may be fed a few bytes on its standard input, and is
// polled until it ends. ProcessRunner::Default() is the real host; tests may
// replace it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace zefora {

struct ProcessStartOptions {
  // Bytes written to the program's standard input, which is then closed.
  // Without them the program reads end of input at once.
  std::string stdin_data;
  // Send the program's standard output to /dev/null (a "hidden" start);
  // standard error stays the caller's.
  bool discard_stdout = false;
  // "NAME=value" entries added to (or replacing in) the caller's environment.
  std::vector<std::string> environment;
};

// A started program. Destroying the object does not end the program.
class RunningProcess {
 public:
  virtual ~RunningProcess() = default;
  virtual int pid() const = 0;
  // Looks without waiting: *ended true once the program has ended, with
  // *exit_status its exit code (128 + the signal number when a signal ended
  // it). Once ended, later polls answer the same.
  virtual Status Poll(bool* ended, int* exit_status) = 0;
  // Ends the program at once (SIGKILL) and collects it.
  virtual void Kill() = 0;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // The real host. Never deleted.
  static ProcessRunner* Default();
  // Starts argv[0] (a host path; no search of PATH) with the arguments.
  // NotFound when the program does not exist, Permission when it may not be
  // run, Invalid for an empty vector.
  virtual Status Start(const std::vector<std::string>& argv, const ProcessStartOptions& options,
                       std::unique_ptr<RunningProcess>* process) = 0;
};

}  // namespace zefora
