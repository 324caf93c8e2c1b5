// RunProgress: how far a run got in each input file, kept so that a run
// that was killed or stopped can be finished by `zefora --resume` without
// storing any line twice.
//
// The run commits its lines in groups (write_group.h): a group is stored
// whole or not at all. Just before each commit, inside the group's
// transaction (WriteGroup::BeforeCommit), the run appends one entry to the
// journal naming the last line the group holds and the key 1 of the last
// income or commission record it inserted. Commits follow one another, so
// every group but the one of the last entry is stored for sure. The last
// one is stored exactly when the record of its key is in the archive; a
// group without such a key holds only agent and payee lines, which a
// resumed run simply does again (it finds the agents and payees and writes
// the same fields over them). Without units of work in the record manager
// each line is committed by itself, and its entry follows it.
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
//   P <file index> <line> <key 1 in hex, may be empty>   a group is committing
//   C <file index>                     the file was read to its end, all committed
//   E                                  the run finished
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
  bool completed = false;      // read to its end and committed
  uint64_t lines_done = 0;     // lines 1..lines_done are stored for sure
  // The group of the journal's last entry, when it is of this file: the
  // lines up to `pending_line` are stored when the record of key 1
  // `pending_key` is in the archive (never when the key is empty).
  uint64_t pending_line = 0;
  std::string pending_key;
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
  void GroupCommitting(size_t file, uint64_t last_line, const std::string& last_insert_key);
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
