// RejectFiles: the input lines a run did not import, kept byte for byte.
//
// Every line that was not imported is appended, exactly as it was read (its
// line end included), to a reject file named after its input file with
// ".rej" ("CU-AUT.rej") in the run's reject folder, and the companion log
// "rejects.log" gets one tab-separated line naming the input file, the line
// number (1-based), the record key, the reason and its class. Renamed to
// their input names ("CU-AUT"), fixed and imported, the reject files bring
// in exactly the lines that were left out.
//
// Beside them, "values.log" lists the values to check (import/value_findings.h)
// of the lines it was handed: one tab-separated line for each value, naming
// the input file, the line number, the field's code, its columns, the text,
// the value stored, the problem and whether the line was stored or refused.
// It is kept like the reject files: written before its group commits, cut
// back with them, and continued by a resumed run.
//
// The folder is made when the first line or value arrives: a run in which
// every line went in as it was written writes nothing.
//
// A line is in exactly one reject file, whatever is killed when. The run
// writes the reject lines of a write group before the group commits, makes
// them durable (Sync) and names, in the progress record committed with the
// group, how long each reject file then was (Lengths). A group whose commit
// fails cuts the files back to the lengths of the last commit
// (BackToCommitted) before its lines are written again as not reached; a
// resumed run goes on in the interrupted run's folder, cut back the same way
// (ContinueIn), so that what a killed run wrote after its last commit is
// written once more by the resumed run, and only by it.
//
// The lines not reached of a run that `zefora --resume` can finish (its
// progress record is stored) are not copied: the resume reads them again
// from the input files. The log names them instead, as one range per input
// file ("lines N-M of CU-AUT not reached; finish with zefora --resume"),
// written after the run's last commit, so that a resumed run cuts the
// ranges off with the rest of what followed that commit.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "import/value_findings.h"
#include "run/skip_reasons.h"

namespace zefora {

class RejectFiles {
 public:
  // Name of the companion log in the reject folder.
  static constexpr char kLogName[] = "rejects.log";
  // Its first line.
  static constexpr char kLogHeader[] = "file\tline\tkey\treason\tclass\n";

  // The list of values to check, and its first line.
  static constexpr char kValuesName[] = "values.log";
  // A file of the folder that the run holds an exclusive lock on for as long
  // as it may write there: housekeeping never removes a folder whose lock is
  // held, whatever its age.
  static constexpr char kWritingLockName[] = "writing.lock";
  static constexpr char kValuesHeader[] = "file\tline\tfield\tcolumns\ttext\tstored\tproblem\tline_was\n";

  explicit RejectFiles(Env* env) : env_(env) {}

  // Where the files go: the host folder, and the same as a Windows path for
  // the summary and the report. Nothing is made yet.
  void SetFolder(const std::string& host_folder, const std::string& windows_folder);

  // A preview (zefora --preview) writes no reject file: the lines are only
  // kept in memory (kept_lines), and cut back as the files would be.
  struct KeptLine {
    std::string file_name;
    uint64_t line_number = 0;
    std::string key;  // CP1252
    SkipReason reason = SkipReason::kBlankKey;
  };
  // The values to check of a line, kept so too (AddValues).
  struct KeptValue {
    std::string file_name;
    uint64_t line_number = 0;
    ValueFinding value;
    bool refused = false;
  };
  void KeepInMemory() { in_memory_ = true; }
  const std::vector<KeptLine>& kept_lines() const { return kept_; }
  const std::vector<KeptValue>& kept_values() const { return kept_values_; }

  // Keeps line `line_number` of input file `file_name` (`raw`: its bytes as
  // read, line end included; `key`: its record key, CP1252). The first
  // failure to write is kept in status() and later lines are not written.
  void Add(const std::string& file_name, uint64_t line_number, const std::string& raw, const std::string& key,
           SkipReason reason);

  // From now on, lines added as not reached are not copied but kept as
  // ranges for WriteNotReachedRanges: a resumed run can finish them.
  void ListNotReachedAsRanges() { not_reached_as_ranges_ = true; }
  // Lines `first`..`last` of input file `file_name` are not reached (lines
  // not read, which cannot be copied): kept as a range when ranges are
  // listed, nothing otherwise.
  void NotReachedRange(const std::string& file_name, uint64_t first, uint64_t last);
  // Writes the ranges kept so far to the log, one line each, and makes them
  // durable. Called once nothing more is committed.
  void WriteNotReachedRanges();
  // The reason a range is given in the log.
  static std::string NotReachedRangeText(const std::string& file_name, uint64_t first, uint64_t last);

  // Lists the values to check of line `line_number` of input file
  // `file_name`; `refused`: the line was refused for them, not stored. The
  // first failure to write is kept in status().
  void AddValues(const std::string& file_name, uint64_t line_number, const std::vector<ValueFinding>& values,
                 bool refused);

  // The entries of values.log now (those of an interrupted run that this
  // one continues included), each split into its eight fields (UTF-8): the
  // first `limit` into *first when given. Answers how many there are.
  uint64_t ValuesListed(size_t limit, std::vector<std::vector<std::string>>* first) const;
  // values.log as a Windows path.
  std::string values_windows_path() const { return windows_folder_ + "\\" + kValuesName; }

  // The reject files (the four input files' ".rej", the log and the list of
  // values), as the progress record names them: in the order of
  // kRejectFileNames.
  static constexpr size_t kFiles = 6;
  static constexpr size_t kLogIndex = 4;
  static constexpr size_t kValuesIndex = 5;
  using Lengths = std::array<uint64_t, kFiles>;
  static const std::array<const char*, kFiles> kRejectFileNames;

  // Makes what was written since the last Sync durable. The first failure
  // is kept in status().
  void Sync();
  // How long each file is now (0 for one not written).
  Lengths CurrentLengths() const;
  // The lengths now are those of a commit: BackToCommitted returns to them.
  void MarkCommitted() {
    committed_ = CurrentLengths();
    kept_committed_ = kept_.size();
    kept_values_committed_ = kept_values_.size();
  }
  // Cuts every file back to the lengths of the last MarkCommitted (or
  // ContinueIn): what was written since belongs to a group that did not
  // commit.
  void BackToCommitted();
  // A resumed run: the files go on in the interrupted run's folder, cut
  // back to the `lengths` its last commit named.
  void ContinueIn(const std::string& host_folder, const std::string& windows_folder, const Lengths& lengths);

  // Lines of the interrupted run that a resumed run's folder holds (as
  // ContinueIn left it) for a reason that needs action.
  uint64_t earlier_needs_action() const { return earlier_needs_action_; }

  // Whether this run wrote reject lines or ranges of lines not reached.
  bool any() const { return !written_.empty() || ranges_written_; }
  const std::string& host_folder() const { return host_folder_; }
  const std::string& windows_folder() const { return windows_folder_; }
  // The input files that have a reject file, in the order of their first line.
  const std::vector<std::string>& files() const { return written_; }
  const Status& status() const { return status_; }

 private:
  Status MakeFolder();
  // Takes the folder's writing lock, once; a folder whose lock cannot be
  // taken is still written (only its age then keeps housekeeping away).
  void HoldWritingLock();
  // Appends `data` to the reject file `name` (kept track of for Lengths).
  Status Append(const std::string& name, const std::string& data);
  void CutTo(const Lengths& lengths);
  // Entries of the log whose class is "needs_action".
  uint64_t CountNeedsAction() const;

  Env* env_;
  std::string host_folder_;
  std::string windows_folder_;
  bool folder_made_ = false;
  std::unique_ptr<HeldLock> writing_lock_;
  std::vector<std::string> written_;
  std::map<std::string, uint64_t> lengths_;  // by file name in the folder
  std::vector<std::string> unsynced_;
  Lengths committed_{};
  struct Range {
    std::string file_name;
    uint64_t first = 0;
    uint64_t last = 0;
  };
  bool not_reached_as_ranges_ = false;
  std::vector<Range> ranges_;  // not written yet
  bool ranges_written_ = false;
  uint64_t earlier_needs_action_ = 0;
  Status status_;
  bool in_memory_ = false;
  std::vector<KeptLine> kept_;
  size_t kept_committed_ = 0;
  std::vector<KeptValue> kept_values_;
  size_t kept_values_committed_ = 0;
};

}  // namespace zefora
