// RunProgress: how far a run got in each input file, kept so that a run
// that was killed or stopped can be finished by `zefora --resume` without
// storing any line twice.
//
// The record manager commits each record operation as it answers, so a
// line is stored when its last operation has answered. The run appends one
// journal entry, in one write, after each line it has finished (stored,
// updated or skipped), and one before each step that is not safe to do
// twice: the insert of an income or commission record, and the numbering of
// a new agent, whose lock inserts it bare before the import fills it; the
// entry names the key 1 the record will take. A process that dies therefore leaves at most one
// line begun and not recorded as done:
//   - an agent or payee line is simply done again: it finds the agent or
//     payee that it may have created and writes the same fields over it,
//     or takes over the bare agent record that the numbering lock had
//     inserted and the dead run had not filled yet (its number is
//     announced like an income record's key);
//   - an income or commission line is done again unless the record with the
//     key its entry names is in the archive; then only the agent's status
//     record is brought up to date (its marks and import stamp).
// The journal is written without a flush to disk: like the archives with
// SQLite's default synchronous setting, it survives the death of the
// process, not a power failure.
//
// The journal is a text file of the workstation (in its prefix), one per
// procedure folder, input folder and archive number:
//   <prefix>/progress/<archive>-<16 hex digits>.journal
// Its lines (fields separated by tabs, Windows texts in CP1252):
//   ZEFORA-PROGRESS 1 <procedure folder> <input folder> <archive>
//   F <file index 0-3> <size> <hash>   (or F <index> absent), four lines
//   I <file index> <line> <key 1 in hex>   a record is about to be inserted
//   D <file index> <line>                  line <line> (1-based) is finished
//   C <file index>                         the file was read to its end
//   E                                      the run finished
// A last line without its line end (cut by the death of the process) is
// ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

// The identity of an input file as the journal keeps it.
struct InputIdentity {
  bool present = false;
  uint64_t size = 0;
  uint64_t hash = 0;  // FNV-1a (64 bits) of the file's bytes

  bool operator==(const InputIdentity&) const = default;
};

// Reads a host file and answers its identity (present false when it does
// not exist).
Status IdentifyInputFile(Env* env, const std::string& host_path, InputIdentity* identity);

// Where an interrupted run of one input file stood.
struct FileProgress {
  bool completed = false;      // read to its end
  uint64_t lines_done = 0;     // lines 1..lines_done are finished
  // The line after them, when the journal says that its income record was
  // about to be inserted: the key that record takes (else empty).
  uint64_t insert_line = 0;
  std::string insert_key;
};

class RunProgress {
 public:
  RunProgress(Env* env, std::string journal_path) : env_(env), path_(std::move(journal_path)) {}

  // The journal's host path for a run: the folder `progress` of the
  // prefix, the name made of the archive number and a hash of the
  // procedure and input folders.
  static std::string JournalPath(const std::string& prefix, const std::string& procedure_folder,
                                 const std::string& input_folder, const std::string& archive);

  // A new run: the journal is written anew with its header and the
  // identities of the four input files.
  Status Begin(const std::string& procedure_folder, const std::string& input_folder, const std::string& archive,
               const std::array<InputIdentity, 4>& inputs);

  // What a resume needs: false in *interrupted when the journal records a
  // finished run; otherwise the files' identities as they were and where
  // each file stood. NotFound when there is no journal: no run of these
  // folders and archive began its import. A journal whose header is not
  // for this run, or cannot be read, answers another error.
  Status Load(const std::string& procedure_folder, const std::string& input_folder, const std::string& archive,
              bool* interrupted, std::array<InputIdentity, 4>* inputs, std::array<FileProgress, 4>* files);

  // Entries of the run. A failure to write is kept (status()) and ends the
  // recording: the run goes on, but cannot be resumed from the journal.
  void InsertComing(size_t file, uint64_t line, const std::string& key);
  void LineDone(size_t file, uint64_t line);
  void FileCompleted(size_t file);
  void RunFinished();

  const Status& status() const { return status_; }
  const std::string& path() const { return path_; }

 private:
  void Append(const std::string& entry);

  Env* env_;
  std::string path_;
  Status status_;
};

}  // namespace zefora
