/*
 * Runs the program from its command line. Main parses the options, turns the given words or the
 * shell form into a CP1252 parameter string and checks it, and can enter the procedure folder;
 * errors found so far end with status 2 before any run context exists. It then builds the
 * RunContext, takes the instance lock, checks for a printer, loads the form, runs the import and
 * closes every archive file. RunEnd is the shared end of each run past that point, including one
 * ended by a fatal message through the terminate hook. It folds the causes into the summary, then
 * writes the summary on standard error, the log's end line and the JSON report.
 */
#include "run/zefora_main.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/instance_lock.h"
#include "platform/signals.h"
#include "platform/translate.h"
#include "env/procedure_folder.h"
#include "env/work_folders.h"
#include "run/command_line.h"
#include "run/import_run.h"
#include "run/input_files.h"
#include "run/parameter_string.h"
#include "run/preview.h"
#include "run/skip_reasons.h"
#include "run/run_context.h"
#include "run/run_folders.h"
#include "run/run_id.h"
#include "run/startup_checks.h"
#include "run/values_to_check.h"

#ifndef ZEFORA_VERSION
// --version prints 0.0.0 when the build defines no ZEFORA_VERSION.
#define ZEFORA_VERSION "0.0.0"
#endif

namespace zefora {
namespace {

// Exit statuses answered here directly, matching the help text: 1 when another copy holds the
// prefix, 2 for usage and parameter errors.
constexpr int kAlreadyRunningStatus = 1;
constexpr int kUsageStatus = 2;

// TrNoop only marks the text for translation; Main translates it with Tr when --help prints it.
constexpr const char* kHelp = TrNoop(
    "usage: zefora [--report FILE] [--resume | --preview] [--again] [--strict] [--procedure DIR] <parameter string>\n"
    "       zefora [--report FILE] [--resume | --preview] [--again] [--strict] [--procedure DIR] --user N --input FOLDER [--archive N]\n"
    "       zefora --help | --version\n"
    "\n"
    "Imports the Certificazione Unica input files CU-ANA (withholding agents), PERC-ANA\n"
    "(payees), CU-AUT (self-employment income) and CU-PRO (commissions) into the archives\n"
    "of the procedure in the current folder, which must be the procedure folder on a drive\n"
    "of the prefix (such as C:\\NARO-STD\\2023\\CU-2023).\n"
    "\n"
    "The parameter string is one word:\n"
    "  columns 1-3    user number in user management, three digits (000: nothing is imported)\n"
    "  columns 4-73   folder of the input files, beginning with its drive letter;\n"
    "                 \"~\" stands for a blank (C:\\DATI~CU\\IMPORT is C:\\DATI CU\\IMPORT)\n"
    "  columns 74-76  working archive number (default 001)\n"
    "A parameter string whose columns 74-76 are not one to three digits, that is longer\n"
    "than 76 columns, or that a blank cuts short (001C:\\My Import) is refused (status 2).\n"
    "\n"
    "The same from a shell, instead of the parameter string (blanks need no \"~\"):\n"
    "  --user N       user number in user management (0 to 999)\n"
    "  --input FOLDER folder of the input files, beginning with its drive letter\n"
    "                 (zefora --user 1 --input 'C:\\DATI CU\\IMPORT' --archive 2)\n"
    "  --archive N    working archive number, 1 to 999 (default 001)\n"
    "\n"
    "Options (before or after the parameter string):\n"
    "  --procedure DIR  run in the procedure folder DIR (a Windows path such as\n"
    "                 S:\\NARO-STD\\2023\\CU-2023, or a host path) instead of the current folder\n"
    "  --report FILE  write the run's summary as JSON to FILE (see docs/running.md)\n"
    "  --resume       finish the interrupted run (killed or stopped) of the same input\n"
    "                 files, folder and archive: the lines it finished are passed over,\n"
    "                 none is stored twice; imports nothing when there is no such run\n"
    "  --again        import CU-AUT and CU-PRO files that a run imported completely into\n"
    "                 this archive before (refused without it: their lines would be\n"
    "                 added a second time)\n"
    "  --strict       refuse a line holding a value that the program would read otherwise\n"
    "                 than written (1500,50 or 1.500,00 in an amount, letters, a currency\n"
    "                 sign, an exponent, a date that is no day of the calendar) or a fiscal\n"
    "                 code with a wrong check character: the line goes to the reject files\n"
    "                 whole (as the program attribute StrictValues does); without it such\n"
    "                 values are stored as read and listed in values.log\n"
    "  --preview      run every rule of the import against the archives as they are and\n"
    "                 keep nothing: write on standard output (and as JSON to the --report\n"
    "                 file) the agents and payees that would be created or changed, the\n"
    "                 records that would be added and the lines that would be skipped;\n"
    "                 ends with the status the import would end with\n"
    "  --help         this text\n"
    "  --version      the program's version\n"
    "\n"
    "Environment:\n"
    "  ZEFORA_PREFIX  the prefix with the drives and the registry (default ~/.zefora)\n"
    "  ZEFORA_ANSWER  the answer of message boxes when there is no terminal\n"
    "  ZEFORA_REPORT  the report file when --report is not given\n"
    "  PRINTER        the default printer, which the program requires (it never prints:\n"
    "                 PRINTER=none will do on a machine without printers)\n"
    "\n"
    "Progress is shown on a terminal; a summary is written on standard error at the end.\n"
    "Lines not imported are copied to reject files (CU-AUT.rej ...) in a folder that the\n"
    "summary names (lines not reached that --resume can finish only named in its rejects.log);\n"
    "every run is logged in ARCHIVI\\LOG\\ZEFORA.LOG of the procedure.\n"
    "Ctrl-C (SIGINT), SIGTERM or SIGHUP finishes the record in hand and ends the run in order.\n"
    "\n"
    "Exit status: 0 every line imported or skipped by a rule of the data, 1 another copy is\n"
    "running on this prefix, 2 usage or parameter error (or not started in a procedure folder),\n"
    "3 ended by a fatal message, the archives cannot be opened or no default printer,\n"
    "4 input files refused by the check or none found (with\n"
    "--resume: no interrupted run of these files to finish; without --again: a CU-AUT or\n"
    "CU-PRO file already imported completely), 5 finished but lines were not\n"
    "imported for a reason that needs action (see the reject files), 6 finished and every\n"
    "line stored (or skipped by a rule of the data), but values to check were stored as the\n"
    "program read them (see values.log beside the reject files), 129/130/143 stopped by\n"
    "SIGHUP/SIGINT/SIGTERM.\n");

// The program's own options, and the words that make the command line.
struct Arguments {
  bool help = false;
  bool version = false;
  bool resume = false;             // --resume
  bool strict = false;             // --strict
  bool preview = false;            // --preview
  bool again = false;              // --again
  std::string report;              // --report FILE (host path)
  std::string procedure;           // --procedure DIR
  // The shell form of the parameter string: --user, --input, --archive.
  std::optional<std::string> user, input, archive;
  // Every argument that is not an option: words not beginning with '-', empty words, -Embedding in
  // any case, and everything after "--".
  std::vector<std::string> words;  // the rest, in order
  // Set at the first usage error; parsing stops at that word.
  std::string error;               // a usage error
};

// Reads the value of option `name` at argv[*i] ("--name VALUE" or
// "--name=VALUE") into *value. False when argv[*i] is not that option.
bool ValueOption(const char* name, int argc, const char* const* argv, int* i, std::string* value,
                 std::string* error) {
  const std::string arg = argv[*i];
  const std::string option = std::string("--") + name;
  if (arg == option) {
    // A trailing --name with no word after it still answers true, so the caller stops on the error
    // instead of calling the word unknown.
    if (*i + 1 >= argc) {
      *error = TrFormat("{} needs a value", option);
      return true;
    }
    *value = argv[++*i];
  } else if (arg.rfind(option + "=", 0) == 0) {
    *value = arg.substr(option.size() + 1);
  } else {
    return false;
  }
  // An empty value is a usage error for every option but --input, whose empty folder is left for
  // BuildParameterString to judge.
  if (value->empty() && option != "--input") *error = TrFormat("{} needs a value", option);
  return true;
}

// Options are recognised anywhere among the words until "--"; they need not come before the
// parameter string.
Arguments ParseArguments(int argc, const char* const* argv) {
  Arguments a;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The comparison is made after CP1252 upper-casing, so -Embedding and -embedding both become
    // words rather than unknown options.
    if (options_end || arg.empty() || arg[0] != '-' || UpperCp1252(arg) == "-EMBEDDING") {
      a.words.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else if (arg == "--resume") {
      a.resume = true;
    } else if (arg == "--strict") {
      a.strict = true;
    } else if (arg == "--preview") {
      a.preview = true;
    } else if (arg == "--again") {
      a.again = true;
    } else if (std::string value; ValueOption("user", argc, argv, &i, &value, &a.error)) {
      a.user = value;
    } else if (ValueOption("input", argc, argv, &i, &value, &a.error)) {
      a.input = value;
    } else if (ValueOption("archive", argc, argv, &i, &value, &a.error)) {
      a.archive = value;
    } else if (ValueOption("procedure", argc, argv, &i, &value, &a.error)) {
      a.procedure = value;
    } else if (arg == "--report" || arg.rfind("--report=", 0) == 0) {
      if (arg == "--report") {
        if (i + 1 >= argc) {
          a.error = Tr("--report needs a file name");
          // --report as the last word ends parsing at once with the error.
          return a;
        }
        a.report = argv[++i];
      } else {
        // The nine characters skipped are those of "--report=".
        a.report = arg.substr(9);
      }
      if (a.report.empty()) a.error = Tr("--report needs a file name");
    } else {
      a.error = TrFormat("unknown option {}", arg);
      // An unknown option ends parsing at once, so the words after it are never looked at.
      return a;
    }
    if (!a.error.empty()) return a;
  }
  // The two options are refused together only once every argument has parsed without error.
  if (a.error.empty() && a.resume && a.preview) a.error = Tr("--resume and --preview cannot go together");
  return a;
}

// The parameter string of the shell form (--user, --input, --archive) in
// *words; a usage error otherwise. Nothing when the form is not used.
std::string ShellFormParameterString(const Arguments& args, std::vector<std::string>* words) {
  // An empty answer means no error: either the shell form is not used, or its parameter string has
  // been appended to words.
  if (!args.user && !args.input && !args.archive) return std::string();
  // words already holds the converted positional arguments, so any positional word given alongside
  // a shell option is refused.
  if (!words->empty()) {
    return Tr("give either the parameter string or --user, --input and --archive, not both");
  }
  // --input or --archive without --user is refused, since the parameter string begins with the
  // user number.
  if (!args.user) return Tr("--input and --archive need --user");
  std::string folder;
  // A missing --input becomes an empty folder, and a missing --archive an empty number, for
  // BuildParameterString to judge.
  if (!Utf8ToCp1252(args.input.value_or(""), &folder)) {
    return Tr("--input: the folder holds characters the suite's code page (CP1252) cannot hold");
  }
  std::string parameter_string;
  std::string problem = BuildParameterString(*args.user, folder, args.archive.value_or(""), &parameter_string);
  if (problem.empty()) words->push_back(parameter_string);
  return problem;
}

// Makes the procedure folder `folder` (a Windows path of the prefix, or a
// host path) the current folder; *report, a host path relative to the old
// one, is made absolute first.
Status EnterProcedureFolder(Env* env, const std::string& folder, std::string* report) {
  std::string host = folder;
  // A colon as the second character marks a Windows path with a drive letter, such as S:\NARO-STD,
  // which is mapped through the prefix's drive map; anything else is used as a host path.
  const bool windows_path = folder.size() >= 2 && folder[1] == ':';
  if (windows_path) {
    std::string windows;
    if (!Utf8ToCp1252(folder, &windows)) return Status::Invalid(folder + ": not a CP1252 text");
    DriveMap drives(env, DriveMap::DefaultPrefix(env));
    Status s = drives.ToHostPath(windows, &host);
    if (!s.ok()) return s;
  }
  // A relative report path is anchored to the folder the program started in before the current
  // folder changes. Example: out.json given in /home/u becomes /home/u/out.json. A path beginning
  // with '/' is kept as given.
  if (!report->empty() && (*report)[0] != '/') {
    std::string here;
    Status s = env->GetCurrentDir(&here);
    if (!s.ok()) return s;
    *report = here + "/" + *report;
  }
  return env->SetCurrentDir(host);
}

// Words are joined with single blanks; no words give an empty string, and one word is returned
// unchanged.
std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) line += (i == 0 ? "" : " ") + words[i];
  return line;
}

// The date is read as year, month and day digits and the time as hour, minute and second pairs.
// Example: 20240131 and 093005 give 2024-01-31T09:30:05.
std::string Now(Env* env) {
  std::string date, time;
  env->LocalDateTime(&date, &time);
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + "T" + time.substr(0, 2) + ":" +
         time.substr(2, 2) + ":" + time.substr(4, 2);
}

// One word for how the run ended, as the report and the log say it.
const char* OutcomeName(int status) {
  // Statuses above 128 are stops by a signal (129, 130 and 143 in the help text); any other status
  // not listed is called failed.
  switch (status) {
    case 0: return "finished";
    case kUsageStatus: return "usage_error";
    case ProgramExit::kFatalExitStatus: return "failed";
    case 4: return "files_refused";
    case kNeedsActionExitStatus: return "needs_action";
    case kValuesToCheckExitStatus: return "values_to_check";
    default: return status > 128 ? "stopped" : "failed";
  }
}

// The end line of the log: the status, the counts of each file read, why
// the run failed or stopped short, and what is left to do.
std::string EndLogLine(const ImportSummary& summary, int status, const std::string& archive_number) {
  std::string line = "end: status " + std::to_string(status) + " (" + OutcomeName(status) + ")";
  if (summary.resumed) line += "; resumes run " + summary.run_id;
  // Only files marked imported add a part; their imported count sums agents and payees created or
  // updated, income records added and commissions added.
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    const FileSummary& f = summary.file(i);
    if (!f.imported) continue;
    line += fmt::format("; {} {} read, {} imported", f.name, f.lines_read,
                        f.agents_created + f.agents_updated + f.payees_created + f.payees_updated + f.income_added +
                            f.commissions_added);
    // Skip reasons with a zero count are left out of the line.
    for (size_t r = 0; r < kSkipReasons; ++r) {
      if (f.skipped[r] > 0) line += fmt::format(", {} {}", f.skipped[r], kSkipReasonTable[r].text);
    }
  }
  if (!archive_number.empty()) line += "; archive " + archive_number;
  if (summary.stop_signal != 0) line += std::string("; stopped by ") + SignalName(summary.stop_signal);
  for (size_t i = 0; i < summary.problems.size(); ++i) {
    // The first cause is introduced by "; cause: ", and the others follow it separated by " | ".
    line += (i == 0 ? "; cause: " : " | ") + summary.problems[i];
  }
  if (std::string next = summary.NextStep(); !next.empty()) line += "; next: " + next;
  return line;
}

// Opens the run log of the procedure in the current folder when the log
// is there already: a run that ends before it looks at its parameters
// (no default printer) still leaves its end line where the runs before it
// left theirs. Nothing is made.
void OpenExistingRunLog(RunContext* run) {
  std::string current_folder, current_host, log_host;
  FileInfo info;
  // Any failed query, or a current folder that is not a procedure folder, leaves the log closed.
  if (!run->drives.CurrentFolder(&current_folder).ok() || !run->env->GetCurrentDir(&current_host).ok() ||
      !IsProcedureFolder(run->env, current_host)) {
    return;
  }
  // The log path is the drive of the current Windows folder, followed by the log folder that
  // WorkFolders derives from that folder and the log's file name.
  const std::string log = current_folder.substr(0, 2) + WorkFolders::FromCurrentFolder(current_folder).LogFolder +
                          "\\" + RunLog::kFileName;
  // When PathLeadingOutside names the log path, the log is not opened.
  if (!PathLeadingOutside(run->env, run->drives, {log}).empty()) return;
  // Only a log file that already exists is opened, so a run that stops here never creates one.
  if (!run->drives.ToHostPath(log, &log_host).ok() || !run->env->GetFileInfo(log_host, &info).ok()) return;
  run->log.Open(log_host);
}

// The end of every run that got as far as its context: the summary on
// standard error, the log's end line, the report. Answers `status`.
class RunEnd {
 public:
  // RunEnd keeps a pointer to the run, so the RunContext must outlive it.
  RunEnd(RunContext* run, std::string report_path) : run_(run), report_path_(std::move(report_path)) {}

  // Adds a cause the run says on standard error (UTF-8; several causes
  // joined by "\nzefora: " are taken one by one) to the summary.
  void Problem(const std::string& text) {
    // Example: "a\nzefora: b" gives "a" and then "b"; at jumps nine characters, the length of the
    // separator.
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find("\nzefora: ", at);
      std::string one = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      std::vector<std::string>& problems = run_->summary.problems;
      // Each piece is stored in its ReportText form; an empty piece, or one already in the list,
      // is dropped, so the same cause said twice appears once.
      if (!one.empty() && std::find(problems.begin(), problems.end(), ReportText(one)) == problems.end()) {
        problems.push_back(ReportText(one));
      }
      if (end == std::string::npos) break;
      at = end + 9;
    }
  }

  int Finish(int status) {
    RunContext& r = *run_;
    r.progress.ClearLine();
    // A preview ends through the preview's own Finish; the summary, the end log line and the
    // report below are not written for it.
    if (preview_ != nullptr) {
      // The values the run would list make its status 6, as they would the run's.
      if (status == 0 && !r.rejects.kept_values().empty()) status = kValuesToCheckExitStatus;
      preview_->Finish(status, OutcomeName(status), report_path_);
      return status;
    }
    // Read here so the summary and the end log line can name the signal that stopped the run.
    r.summary.stop_signal = PendingStopSignal();
    // The storage failure is inserted first, so it leads the causes in the summary and in the
    // report.
    if (!r.summary.storage_failure.empty()) {
      r.summary.problems.insert(r.summary.problems.begin(),
                                "the archives could not be opened: " + ReportText(r.summary.storage_failure));
    }
    if (!r.rejects.status().ok()) Problem("the reject files could not be written: " + r.rejects.status().ToString());
    if (r.rejects.any()) r.summary.reject_folder = r.rejects.windows_folder();
    NoteValuesToCheck(r.rejects, &r.summary, &r.log);
    // Only a clean run turns into 6; a run already ending with another status keeps that status.
    if (status == 0 && r.summary.values_listed > 0) status = kValuesToCheckExitStatus;
    // Rebuilt from the message service, one entry per held-back message with its first line and
    // how many times it came.
    r.summary.repeated_messages.clear();
    for (const MessageService::HeldBack& h : r.messages.held_back()) {
      r.summary.repeated_messages.push_back({Cp1252ToUtf8(h.first_line), h.times});
    }
    // Turned off for runs whose cause has already been written on standard error.
    if (summary_) r.env->WriteError(r.summary.Format());
    if (!r.rejects.status().ok()) {
      r.env->WriteError("zefora: " + TrFormat("the reject files could not be written: {}", r.rejects.status().ToString()) +
                        "\n");
    }
    r.log.Write(EndLogLine(r.summary, status, r.facts.archive_number));
    if (!r.log.status().ok()) {
      // The log is the installation's record of runs, not the import's
      // result: said once, the status stays the import's.
      const char* format = TrNoop("the run log could not be written ({}): this run is missing from it");
      // The summary gets the untranslated text and standard error the translated one, from the
      // same format.
      const std::string text = fmt::format(fmt::runtime(format), r.log.status().ToString());
      r.env->WriteError("zefora: " + TrFormat(format, r.log.status().ToString()) + "\n");
      Problem(text);
    }
    // The report comes last, so it carries every cause added above, the log failure included.
    WriteReport(status);
    return status;
  }
  void set_summary(bool summary) { summary_ = summary; }
  void set_preview(Preview* preview) { preview_ = preview; }

 private:
  // Without a report path nothing is written. The file is written atomically, and a failure here
  // only reaches standard error without changing the status.
  void WriteReport(int status) {
    if (report_path_.empty()) return;
    RunContext& r = *run_;
    r.facts.ended = Now(r.env);
    r.facts.exit_status = status;
    r.facts.outcome = OutcomeName(status);
    r.facts.user_number = r.login.UserNumber;
    Status s = r.env->WriteFileAtomic(report_path_, RunReportJson(r.facts, r.summary, r.rejects));
    if (!s.ok()) r.env->WriteError("zefora: " + TrFormat("the report could not be written: {}", s.ToString()) + "\n");
  }

  RunContext* run_;
  std::string report_path_;
  // Whether Finish writes the summary on standard error; the default is true.
  bool summary_ = true;
  // Set only for a preview run; otherwise null.
  Preview* preview_ = nullptr;
};

}  // namespace

int Main(int argc, const char* const* argv, Env* env) {
  // Taken before parsing, so the report's start time covers the whole run.
  const std::string started = Now(env);
  Arguments args = ParseArguments(argc, argv);
  if (!args.error.empty()) {
    env->WriteError("zefora: " + TrFormat("{} (see zefora --help)", args.error) + "\n");
    return kUsageStatus;
  }
  if (args.help) {
    fmt::print("{}", Tr(kHelp));
    return 0;
  }
  if (args.version) {
    fmt::print("zefora {}\n", ZEFORA_VERSION);
    return 0;
  }
  // ZEFORA_REPORT is read only when no --report was given.
  if (args.report.empty()) {
    if (std::optional<std::string> report = env->GetEnvVar("ZEFORA_REPORT")) args.report = *report;
  }

  // The suite's texts are CP1252: so is the parameter string.
  std::vector<std::string> words;
  // Every word is converted to CP1252, and one that cannot be converted stops the program with
  // status 2.
  for (const std::string& word : args.words) {
    std::string text;
    if (!Utf8ToCp1252(word, &text)) {
      env->WriteError("zefora: " +
                      TrFormat("the argument \"{}\" holds characters the suite's code page (CP1252) cannot hold", word) +
                      "\n");
      return kUsageStatus;
    }
    words.push_back(std::move(text));
  }
  // Called after the positional words are converted, so ShellFormParameterString can refuse a mix
  // of both forms.
  if (std::string problem = ShellFormParameterString(args, &words); !problem.empty()) {
    env->WriteError("zefora: " + TrFormat("{} (see zefora --help)", problem) + "\n");
    return kUsageStatus;
  }
  // Usage errors before anything else is done.
  const std::string command_line = Joined(words);
  // Checked on the joined line before the procedure folder is entered and before any lock is
  // taken.
  if (std::string problem = ParameterStringProblem(command_line); !problem.empty()) {
    env->WriteError("zefora: " + TrFormat("{} (see zefora --help)", problem) + "\n");
    return kUsageStatus;
  }
  if (!args.procedure.empty()) {
    // The report path is passed in, so a relative one still names a file in the starting folder.
    if (Status s = EnterProcedureFolder(env, args.procedure, &args.report); !s.ok()) {
      env->WriteError("zefora: " + TrFormat("--procedure {}: {} (see zefora --help)", args.procedure, s.ToString()) +
                      "\n");
      return kUsageStatus;
    }
  }

  // Installed before the run context is built, so a signal arriving during the run can be read
  // back with PendingStopSignal.
  InstallStopSignals();
  RunOptions options;
  options.env = env;
  options.command_line = command_line;
  options.resume = args.resume;
  options.strict_values = args.strict;
  options.preview = args.preview;
  options.again = args.again;
  RunContext run(options);
  run.facts.started = started;
  run.summary.run_id = MakeRunId(env);
  run.log.set_run_id(run.summary.run_id);
  // RunEnd and Preview both keep pointers to run, so all three live in this frame and run is
  // declared first.
  RunEnd end(&run, args.report);
  Preview preview(&run);
  if (args.preview) {
    preview.Install();
    end.set_preview(&preview);
  }
  // A fatal message ends the process after the orderly clean-up; the
  // summary still says what was done until then.
  run.program_exit.set_terminate([&run, &end](int status) {
    run.summary.ended_by_message = true;
    // Lines were being imported: a resumed run finishes them.
    run.summary.resumable = run.summary.files_looked_at && !run.summary.files_refused;
    if (!run.boxes.last_error().empty()) end.Problem("ended by the message: " + Cp1252ToUtf8(run.boxes.last_error()));
    // std::exit does not return, so the process ends with the status that Finish answers.
    std::exit(end.Finish(status));
  });

  // 1. Start-up checks.
  std::unique_ptr<HeldLock> instance_lock;
  const std::string program = ExecutableName(env);
  // The lock is kept in instance_lock until Main returns, so it covers the whole run.
  switch (StartupChecks(&run.host, run.drives.prefix(), program, &instance_lock)) {
    case StartupResult::kAlreadyRunning: {
      std::string holder;
      // The lock file's content, trimmed of trailing newlines and blanks, is named as the holding
      // process; an unreadable or empty file gives the message without it.
      if (env->ReadFile(InstanceLockPath(run.drives.prefix(), program), &holder).ok()) {
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      }
      env->WriteError("zefora: " +
                      (holder.empty() ? TrFormat("another run holds this workstation (prefix {}): nothing was done",
                                                 run.drives.prefix())
                                      : TrFormat("another run holds this workstation (prefix {}, process {}): nothing "
                                                 "was done",
                                                 run.drives.prefix(), holder)) +
                      "\n");
      return kAlreadyRunningStatus;
    }
    case StartupResult::kNoPrinter: {
      const char* text = TrNoop(
          "no default printer: set PRINTER=none (zefora never prints, any name will do) or a default "
          "printer with lpoptions -d PRINTER; nothing was done");
      env->WriteError("zefora: " + std::string(Tr(text)) + "\n");
      // The cause has already been written on standard error, so the summary is not repeated
      // there.
      end.set_summary(false);
      end.Problem(text);
      // The procedure folder has not been checked yet, so the end line goes only to a log that
      // already exists.
      OpenExistingRunLog(&run);
      // A missing printer ends with status 3, as the help text says.
      return end.Finish(ProgramExit::kFatalExitStatus);
    }
    case StartupResult::kGo:
      break;
  }
  run.log.Write("start: parameter string \"" + Cp1252ToUtf8(command_line) + "\", prefix " + run.drives.prefix() +
                (args.report.empty() ? std::string() : ", report " + args.report));
  // The notice goes to standard error translated and to the log untranslated.
  if (std::string ignored = IgnoredWords(command_line); !ignored.empty()) {
    const char* format = TrNoop("the words after the parameter string are not read: \"{}\"");
    const std::string notice = fmt::format(fmt::runtime(format), Cp1252ToUtf8(ignored));
    env->WriteError("zefora: " + TrFormat(format, Cp1252ToUtf8(ignored)) + "\n");
    run.log.Write(notice);
  }

  // 2-4. The host form, then the import run.
  run.form.Load();
  ImportRun import(&run);
  RunOutcome outcome = RunOutcome::kFailed;
  std::string failure;
  // A thrown exception is caught here so that the archive files are still closed and the run still
  // ends through RunEnd.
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

  // Bad parameters found by the import also answer 2, but unlike the earlier usage errors this run
  // has a context, so it still gets its log line and report.
  if (outcome == RunOutcome::kBadParameters) {
    run.progress.ClearLine();
    env->WriteError("zefora: " + import.problem() + "\n");
    end.set_summary(false);
    end.Problem(import.problem());
    return end.Finish(kUsageStatus);
  }
  // ExitStatusOf combines the outcome with any pending stop signal; a clean 0 then becomes the
  // needs-action status when the summary says so.
  int status = ExitStatusOf(outcome, PendingStopSignal());
  if (status == 0 && run.summary.NeedsAction()) status = kNeedsActionExitStatus;
  // The causes are added in this order: refused files, the import's problem, then an unexpected
  // failure, and the summary and report list them the same way.
  for (const auto& [file, why] : run.summary.refused_files) end.Problem(why);
  if (!import.problem().empty()) end.Problem(import.problem());
  if (!failure.empty()) end.Problem("the run stopped on an unexpected failure: " + failure);
  // Finish may still change 0 into 6 when values to check were listed.
  status = end.Finish(status);
  // Written after the summary, so these are the last lines a person sees on standard error.
  if (!import.problem().empty()) env->WriteError("zefora: " + import.problem() + "\n");
  if (!failure.empty()) {
    env->WriteError("zefora: " + TrFormat("the run stopped on an unexpected failure: {}", failure) + "\n");
  }
  return status;
}

}  // namespace zefora
