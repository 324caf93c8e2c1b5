#include "run/zefora_main.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/cp1252.h"
#include "platform/instance_lock.h"
#include "platform/signals.h"
#include "run/command_line.h"
#include "run/import_run.h"
#include "run/run_context.h"
#include "run/startup_checks.h"

#ifndef ZEFORA_VERSION
#define ZEFORA_VERSION "0.0.0"
#endif

namespace zefora {
namespace {

constexpr int kAlreadyRunningStatus = 1;
constexpr int kUsageStatus = 2;

constexpr char kHelp[] =
    "usage: zefora [--resume] <parameter string>\n"
    "       zefora --help | --version\n"
    "\n"
    "Imports the Certificazione Unica input files CU-ANA (withholding agents), PERC-ANA\n"
    "(payees), CU-AUT (self-employment income) and CU-PRO (commissions) into the archives\n"
    "of the procedure in the current folder, which must be the procedure folder on a drive\n"
    "of the prefix (such as C:\\NARO-STD\\2023\\CU-2023).\n"
    "\n"
    "The parameter string is one word:\n"
    "  columns 1-3    user number in user management (0: nothing is imported)\n"
    "  columns 4-73   folder of the input files, beginning with its drive letter;\n"
    "                 \"~\" stands for a blank (C:\\DATI~CU\\IMPORT is C:\\DATI CU\\IMPORT)\n"
    "  columns 74-76  working archive number (default 001)\n"
    "\n"
    "Environment:\n"
    "  ZEFORA_PREFIX  the prefix with the drives and the registry (default ~/.zefora)\n"
    "  ZEFORA_ANSWER  the answer of message boxes when there is no terminal\n"
    "  PRINTER        the default printer, which the program requires (never prints)\n"
    "\n"
    "Options:\n"
    "  --resume       finish the interrupted run (killed or stopped) of the same input\n"
    "                 folder and archive: the lines it finished are passed over, none is\n"
    "                 stored twice; refused when an input file changed since\n"
    "\n"
    "Progress is shown on a terminal; a summary is written on standard error at the end.\n"
    "Ctrl-C (SIGINT) or SIGTERM finishes the record in hand and ends the run in order.\n"
    "\n"
    "Exit status: 0 finished (or, with --resume, nothing to resume), 1 another copy is\n"
    "running on this prefix, 2 usage or parameter error, 3 ended by a fatal message,\n"
    "4 input files refused by the check or none found (with --resume: an input file\n"
    "changed since the interrupted run), 130/143 stopped by SIGINT/SIGTERM.\n";

// The program's own options: the first argument begins with "--". Help
// and version go to standard output, as a pager or a script expects.
int Options(Env* env, const std::string& option) {
  if (option == "--help") {
    fmt::print("{}", kHelp);
    return 0;
  }
  if (option == "--version") {
    fmt::print("zefora {}\n", ZEFORA_VERSION);
    return 0;
  }
  env->WriteError("zefora: unknown option " + option + " (see zefora --help)\n");
  return kUsageStatus;
}

void WriteSummary(RunContext* run) {
  run->progress.ClearLine();
  run->summary.stop_signal = PendingStopSignal();
  run->env->WriteError(run->summary.Format());
}

}  // namespace

int Main(int argc, const char* const* argv, Env* env) {
  // --resume stands before the parameter string; the rest is as without it.
  bool resume = argc > 1 && std::string(argv[1]) == "--resume";
  std::vector<const char*> rest;
  if (resume) {
    rest.push_back(argv[0]);
    rest.insert(rest.end(), argv + 2, argv + argc);
    argc = static_cast<int>(rest.size());
    argv = rest.data();
  }
  if (argc > 1 && std::string(argv[1]).rfind("--", 0) == 0) return Options(env, argv[1]);

  // The suite's texts are CP1252: so is the parameter string.
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string text;
    if (!Utf8ToCp1252(argv[i], &text)) {
      env->WriteError(std::string("zefora: the argument \"") + argv[i] +
                      "\" holds characters the suite's code page (CP1252) cannot hold\n");
      return kUsageStatus;
    }
    arguments.push_back(std::move(text));
  }
  std::vector<const char*> cp1252_argv;
  for (const std::string& a : arguments) cp1252_argv.push_back(a.c_str());

  InstallStopSignals();
  RunOptions options;
  options.env = env;
  options.command_line = ProcessCommandLine(argc, cp1252_argv.data());
  options.resume = resume;
  RunContext run(options);
  // A fatal message ends the process after the orderly clean-up; the
  // summary still says what was done until then.
  run.program_exit.set_terminate([&run](int status) {
    run.summary.ended_by_message = true;
    WriteSummary(&run);
    std::exit(status);
  });

  // 1. Start-up checks.
  std::unique_ptr<HeldLock> instance_lock;
  switch (StartupChecks(&run.host, run.drives.prefix(), ExecutableName(env), &instance_lock)) {
    case StartupResult::kAlreadyRunning:
      return kAlreadyRunningStatus;
    case StartupResult::kNoPrinter:
      return ProgramExit::kFatalExitStatus;
    case StartupResult::kGo:
      break;
  }

  // 2-4. The host form, then the import run.
  run.form.Load();
  ImportRun import(&run);
  RunOutcome outcome = RunOutcome::kFailed;
  std::string failure;
  try {
    outcome = import.ImportAsciiFiles();
  } catch (const std::exception& e) {
    // Nothing below throws but the C++ library itself (memory): the run
    // stops, and the archives are still closed below.
    failure = e.what();
  }

  // 5. Every open archive file closed, whatever happened; 6. the form.
  if (run.access_state.POSBLK.AnyOpen()) run.access.BtrCloseAll();
  run.form.Unload();

  if (outcome == RunOutcome::kBadParameters) {
    run.progress.ClearLine();
    env->WriteError("zefora: " + import.problem() + "\n");
    return kUsageStatus;
  }
  WriteSummary(&run);
  if (!import.problem().empty()) env->WriteError("zefora: " + import.problem() + "\n");
  if (outcome == RunOutcome::kFailed) env->WriteError("zefora: the run stopped on an unexpected failure: " + failure + "\n");
  return ExitStatusOf(outcome, PendingStopSignal());
}

}  // namespace zefora
