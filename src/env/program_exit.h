// ProgramExit: the orderly end of the program (ExitProgram).
//
// Later layers register clean-up steps (release the record areas, clear the
// record manager's temporary tables, forget the open files, free the
// component); ExitProgram runs them once, in the order registered, ignoring
// their failures, and then ends the process with status 3 through the
// terminate function (replaceable, so tests can observe the end instead).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zefora {

class ProgramExit {
 public:
  // Status of a process ended by a fatal message.
  static constexpr int kFatalExitStatus = 3;

  ProgramExit();

  // Adds a step run by ExitProgram, after the steps added before it.
  void AddCleanup(std::string name, std::function<void()> step);

  // Runs at most once: a call while (or after) the end is under way returns
  // at once. Runs the steps, then the terminate function.
  void ExitProgram();

  bool under_way() const { return under_way_; }

  // Replaces what ends the process (default: std::exit(kFatalExitStatus)).
  void set_terminate(std::function<void(int)> terminate) { terminate_ = std::move(terminate); }

 private:
  struct Step {
    std::string name;
    std::function<void()> run;
  };
  std::vector<Step> steps_;
  std::function<void(int)> terminate_;
  bool under_way_ = false;
};

}  // namespace zefora
