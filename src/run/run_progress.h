// RunProgress: how far a run got in each input file, kept so that a run
// that was killed or stopped can be finished by `zefora --resume` without
// storing any line twice.
//
// The progress is a record of the record manager (RecmanComponent::
// PutProgress) kept in the data set of the working archive number, the
// database that holds every record the import writes. The run commits its
// lines in groups (write_group.h); just before each commit, inside the
// group's unit of work (WriteGroup::BeforeCommit), it writes the progress
// record anew with the last line the group holds. The record is therefore
// committed together with the lines it counts, or not at all (a record
// that cannot be written undoes the group): whatever a crash keeps of the
// archives, power failures included, the lines the record names are exactly
// the lines stored. Without units of work in the record manager each line
// is committed by itself and the record after it, so that a crash between
// the two may have a resumed run do that one line again.
//
// A record is named after what makes a run that run (RecordName): the
// archive number, the procedure and input folders as canonical host paths,
// and the size and hash of each input file. Neither the workstation nor the
// spelling of a path counts, so any workstation of the installation finds
// the record of the same files, and files that changed are another run,
// whose record is not found.
//
// Two runs of the same files into the same archive would share the record.
// A run therefore holds a lock file for its record (Claim) while it writes
// it: a second run at the same time leaves the record alone (Decline), and
// a resume is refused while the run it would finish still goes on.
//
// The record's value is text, lines of tab-separated fields (the folders
// as the host names them, the reject folder a Windows path in CP1252):
//   ZEFORA-PROGRESS 4 <procedure folder> <input folder> <archive>
//   F <file index 0-3> <size> <hash> <lines stored> <completed 0|1>
//       (<size> <hash> read "absent -" for a file that was not there);
//       one line per input file
//   R <reject folder, or -> <length of CU-ANA.rej> <PERC-ANA.rej> <CU-AUT.rej>
//       <CU-PRO.rej> <rejects.log> <values.log>
//       (the run's reject folder and how long its files were at this
//       commit: a resumed run goes on there, cut back to these lengths; a
//       record without the last length, written before values.log was
//       kept, reads it as 0)
//   E <finished 0|1>
//   I <run id>
//       (run_id.h; the run's entry in the archive's history, run_history.h.
//       A record written before runs had ids has no such line: a run that
//       resumes it takes an id of its own)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/db_sql_component.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

// The identity of an input file as the progress record keeps it.
struct InputIdentity {
  bool present = false;
  uint64_t size = 0;
  uint64_t hash = 0;  // FNV-1a (64 bits) of the file's bytes

  bool operator==(const InputIdentity&) const = default;
};

// The hash of an input file's identity, taken piece by piece: Add each
// piece of the file, in order, from its first byte.
class InputHash {
 public:
  void Add(std::string_view bytes);
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;  // FNV-1a offset basis
};

// Reads a host file and answers its identity (present false when it does
// not exist). `stopping`, when set, is asked between the pieces read: when
// it answers true the reading ends at once, Busy.
Status IdentifyInputFile(Env* env, const std::string& host_path, InputIdentity* identity,
                         const std::function<bool()>& stopping = nullptr);

// Where a run stands in one input file.
struct FileProgress {
  bool completed = false;   // read to its end, every line of it stored
  uint64_t lines_done = 0;  // lines 1..lines_done are stored

  bool operator==(const FileProgress&) const = default;
};

// Which run a progress record is of: the procedure and input folders (as
// canonical host paths) and the archive number it imported.
struct RunIdentity {
  std::string procedure_folder;
  std::string input_folder;
  std::string archive;
};

// The identity of the run of the Windows folders `procedure_folder` and
// `input_folder` into `archive`: each folder resolved through the drive
// mapping to its host path and made canonical (symbolic links resolved), so
// that every spelling of a folder, and every workstation whose drives lead
// to the same host folder, gives the same identity. A folder that does not
// exist keeps its resolved path as it is. Fails when a folder lies on no
// mapped drive or cannot be resolved.
Status IdentifyRun(Env* env, const DriveMap& drives, const std::string& procedure_folder,
                   const std::string& input_folder, const std::string& archive, RunIdentity* run);

// Everything the record holds besides the run's identity.
struct RunProgressState {
  std::array<InputIdentity, 4> inputs{};
  std::array<FileProgress, 4> files{};
  // The run's reject folder (Windows path, CP1252; empty when none was
  // named) and the lengths of its files, in the order of
  // RejectFiles::kRejectFileNames.
  std::string reject_folder;
  std::array<uint64_t, 6> reject_lengths{};
  bool finished = false;
  std::string run_id;  // empty: none recorded

  bool operator==(const RunProgressState&) const = default;
};

// The record's value, and its reading back: Invalid when the text is not
// a progress record of run `run`.
std::string EncodeRunProgress(const RunIdentity& run, const RunProgressState& state);
Status DecodeRunProgress(const std::string& text, const RunIdentity& run, RunProgressState* state);

class RunProgress {
 public:
  RunProgress(DbSqlComponent* component, std::string name, RunIdentity run)
      : component_(component), name_(std::move(name)), run_(std::move(run)) {}
  // Gives up the claim, if held.
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // The record's name for a run: "run-" and 16 hex digits of a hash of the
  // run's identity and of the identities of its four input files.
  static std::string RecordName(const RunIdentity& run, const std::array<InputIdentity, 4>& inputs);

  // The name of the lock file that claims the record: "ZEFORA-" and the
  // record's name, ".ope" (a lock file of this program's format, so that
  // one left by a run that ended is swept as stale).
  std::string ClaimFileName() const { return "ZEFORA-" + name_ + ".ope"; }

  // Takes the lock file ClaimFileName() in the host folder `lock_folder`
  // (the installation's lock folder, which every workstation shares) and
  // holds it until this object goes, writing `contents` into it (a lock
  // file's content: LockFileContents). Busy while another process holds it:
  // another run of the same files into the same archive is under way, on
  // this workstation or another. Another error when the file cannot be
  // made.
  Status Claim(Env* env, const std::string& lock_folder, const std::string& contents);

  // The record is left as it is for the whole run: nothing is written, and
  // status() answers `why` (a run that could not claim the record).
  void Decline(const Status& why);

  // A new run: the record is written anew, nothing stored yet, with the
  // identities of the four input files (and the reject folder named by
  // RejectsKept before). Committed at once.
  Status Begin(const std::array<InputIdentity, 4>& inputs);

  // Reads the record of the last run into *state; the run goes on from it
  // (a resumed run records on top of where the interrupted one stood).
  // NotFound when there is none: no run of these files began its import in
  // this archive (or the input files changed since); another error when it
  // cannot be read.
  Status Load(RunProgressState* state);

  // The record written anew: lines 1..last_line of `file` are stored (for a
  // group, called inside its unit of work), the file was read to its end,
  // the run finished. A failed write is kept in status().
  void LinesStored(size_t file, uint64_t last_line);
  // What the next write names of the reject files (not written by itself).
  void RejectsKept(const std::string& folder, const std::array<uint64_t, 6>& lengths);
  void FileCompleted(size_t file);
  // The same, named by the next write (a group's, in its unit of work).
  void FileCompletes(size_t file) { state_.files[file].completed = true; }
  // A group undone to be done again: the file it completed is not complete
  // after all, and a failure to write the record in that group is
  // forgotten (`before`: status() as the last commit left it).
  void FileCompletionUndone(size_t file) { state_.files[file].completed = false; }
  void FailureUndone(const Status& before) { status_ = before; }
  void RunFinished();
  // The run's id, named by every later write (not written by itself).
  void IdentifiedAs(const std::string& run_id);

  // Why the record does not follow the run, if it does not: the first
  // failure to write it, or the reason it was declined.
  const Status& status() const { return status_; }
  const std::string& name() const { return name_; }

 private:
  Status Write();

  DbSqlComponent* component_;
  std::string name_;
  RunIdentity run_;
  RunProgressState state_;
  Status status_;
  bool declined_ = false;
  Env* claim_env_ = nullptr;
  std::unique_ptr<HeldLock> claim_;
};

}  // namespace zefora
