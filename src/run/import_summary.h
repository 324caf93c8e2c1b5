// ImportSummary: what one run did, file by file, written on standard error
// at its end.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "run/skip_reasons.h"

namespace zefora {


struct FileSummary {
  std::string name;           // "CU-ANA"
  bool present = false;       // the file exists in the input folder
  bool imported = false;      // its records were read
  uint64_t lines_read = 0;
  uint64_t resumed_past = 0;  // lines an interrupted run had finished, passed over by a resumed run
  uint64_t agents_created = 0;
  uint64_t agents_updated = 0;
  uint64_t payees_created = 0;
  uint64_t payees_updated = 0;
  uint64_t income_added = 0;       // self-employment income records (CU-AUT)
  uint64_t commissions_added = 0;  // commission records (CU-PRO)
  uint64_t unchanged = 0;          // of those updated: the line changed nothing
  // Of the income and commission records added: stored without payee
  // number and name, because the payee the line names is not in the
  // archives (or the line names none).
  uint64_t without_payee = 0;
  // Values of the lines stored that the rule of text to number reads
  // otherwise than a person would, and fiscal codes with a wrong check
  // character (import/value_findings.h): listed in values.log.
  uint64_t values_to_check = 0;
  std::array<uint64_t, kSkipReasons> skipped{};
  std::string read_error;          // why reading stopped early; empty when it did not

  void Skip(SkipReason reason) { ++skipped[static_cast<size_t>(reason)]; }
  // Adds (or takes away) what one line counted: its records and its skip.
  // `line` is a summary of that line alone; names, flags, lines read and
  // the read error are not counts of a line and stay.
  void Add(const FileSummary& line);
  void Subtract(const FileSummary& line);
  // For a summary of one line: the reason it was skipped for; nullopt when
  // it was not skipped.
  std::optional<SkipReason> SkipOfLine() const;
  uint64_t skipped_total() const;
  // Lines skipped for a reason of `skip_class`.
  uint64_t skipped_of(SkipClass skip_class) const;
};

// "SIGINT", "SIGTERM", "SIGHUP"; "signal" for another.
const char* SignalName(int signal);

class ImportSummary {
 public:
  ImportSummary();

  FileSummary& file(size_t index) { return files_[index]; }
  const FileSummary& file(size_t index) const { return files_[index]; }

  // How the run went, shown above the files.
  std::string input_folder;        // "C:\IMPORT\"
  std::string run_id;              // the run's id (run_id.h); empty: none
  std::string archive_number;      // "002": the archive written; empty until known
  bool nothing_to_import = false;  // user number 0: nothing was looked at
  bool files_refused = false;      // the check refused an input file
  bool files_looked_at = false;    // the run got as far as the input files
  int stop_signal = 0;             // the signal that stopped the run, 0 if none
  bool ended_by_message = false;   // a fatal message ended the run
  // Why the archives could not be reached (the run ended before any line).
  std::string storage_failure;
  // A resumed run: lines that the interrupted run left in the reject files
  // for a reason that needs action (they count for the exit status).
  uint64_t earlier_needs_action = 0;
  // The folder of the reject files (Windows path); empty when every line
  // went in.
  std::string reject_folder;
  // The entries of values.log at the end of the run (a resumed run's
  // include those the interrupted run left), and its Windows path; 0 and
  // empty when there is none.
  uint64_t values_listed = 0;
  std::string values_log;
  // Messages not shown again because one of the same cause was shown
  // before: the message's first line and how often it was held back.
  std::vector<std::pair<std::string, uint64_t>> repeated_messages;
  // Why the run failed or stopped short, as it said on standard error
  // (UTF-8, one cause an entry, without the "zefora: " in front).
  std::vector<std::string> problems;
  // The input files the check or the re-import guard refused: the file's
  // name and why.
  std::vector<std::pair<std::string, std::string>> refused_files;
  // The run finishes an interrupted one (--resume).
  bool resumed = false;
  // The run was stopped or failed after it began its progress record:
  // `zefora --resume` finishes it.
  bool resumable = false;

  // What the administrator does next ("finish with `zefora --resume`",
  // the reject folder to see); empty when nothing is left to do.
  std::string NextStep() const;

  // True when some line was not imported for a reason that needs action.
  bool NeedsAction() const;

  // The summary as written (UTF-8, lines ended by "\n").
  std::string Format() const;

  static const char* ReasonText(SkipReason reason) { return InfoOf(reason).text; }

 private:
  std::array<FileSummary, 4> files_;
};

}  // namespace zefora
