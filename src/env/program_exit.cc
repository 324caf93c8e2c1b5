#include "env/program_exit.h"

#include <cstdlib>
#include <utility>

namespace zefora {

ProgramExit::ProgramExit() : terminate_([](int status) { std::exit(status); }) {}

void ProgramExit::AddCleanup(std::string name, std::function<void()> step) {
  steps_.push_back(Step{std::move(name), std::move(step)});
}

void ProgramExit::ExitProgram() {
  // A fatal message raised by a clean-up step lands here again: the end that
  // is already running carries on, a second one is not started.
  if (under_way_) return;
  under_way_ = true;

  // From here on every failure is ignored: the process ends whatever a step
  // answers. Steps registered while the end runs are not run.
  std::vector<Step> steps = steps_;
  for (const Step& step : steps) {
    if (!step.run) continue;
    try {
      step.run();
    } catch (...) {
    }
  }
  if (terminate_) terminate_(kFatalExitStatus);
}

}  // namespace zefora
