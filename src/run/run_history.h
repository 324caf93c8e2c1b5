// RunHistory: the runs an archive number received, one entry per run, and
// the input files each run imported completely, kept as progress records
// (RecmanComponent::PutProgress) in the data set of the archive number.
//
// A run writes its entry inside the unit of work of each group of lines it
// commits (with its progress record, run_progress.h), so that whatever a
// crash keeps of the archives, the entry counts exactly the lines stored.
// `zefora-archive runs` lists the entries; a program that acts on a past
// run (its undo) finds it by its id.
//
// The entry of run R is the progress record "history-R" (R a run id,
// run_id.h, so the names sort by time). A run resumed with `zefora
// --resume` keeps the id of the run it finishes and goes on in its entry
// (counting on from where the entry stood, `resumes` one more), so that one
// entry holds every line of the input files, whichever process stored it.
// Its value is text, tab-separated fields, lines ended by "\n"; paths may
// hold no tab or line break (an entry for a folder that does would not be
// written):
//
//   ZEFORA-RUN   1   <run id>
//   A   <archive number, "001">
//   I   <input folder, a Windows path in CP1252>   <the same as a canonical host path, or ->
//   T   <started "YYYY-MM-DD HH:MM:SS">   <ended, the same form, or - while it goes on>
//   F   <index 0-3>   <name>   <size, or absent>   <hash: 16 hex digits, or ->
//       <lines done>   <imported>   <skipped>   <not reached>   <completed 0|1>
//         (one line per input file, CU-ANA, PERC-ANA, CU-AUT, CU-PRO. Lines
//         done are those stored or skipped for good, by the commits of the
//         run; imported and skipped split them; not reached counts the
//         lines a stop or a failure left, which sit in the run's reject
//         files until a --resume does them; completed: read to its end and
//         every line done)
//   S   <status>   <finished 0|1>   <resumes>
//         (status: "running" while the run goes on -- and so after a crash,
//         with finished 0 --, then the outcome word of the run report:
//         finished, needs_action, stopped, failed)
//   U   <undone: "-", or what the run's undo wrote there: one text without
//        tab or line break>
//
// Lines with another first field are kept by no one and skipped when read,
// so that a later version may add lines.
//
// The input files a run imported completely are kept besides, one progress
// record per file kind and identity (CompletedImportName), written inside
// the unit of work of the group that completes the file: the check that
// refuses to import a CU-AUT or CU-PRO file a second time reads them. Value:
//
//   ZEFORA-IMPORTED  1  <file name>  <size>  <hash>  <archive>  <run id>
//       <input folder, Windows path in CP1252>  <when "YYYY-MM-DD HH:MM:SS">
//
// on one line. A file imported completely again (`--again`) replaces it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/recman_component.h"
#include "platform/status.h"
#include "run/run_progress.h"

namespace zefora {

inline constexpr char kRunHistoryPrefix[] = "history-";
inline constexpr char kCompletedImportPrefix[] = "imported-";

// What a run did with one input file.
struct RunHistoryFile {
  InputIdentity input;
  uint64_t lines_done = 0;
  uint64_t imported = 0;
  uint64_t skipped = 0;
  uint64_t not_reached = 0;
  bool completed = false;

  bool operator==(const RunHistoryFile&) const = default;
};

struct RunHistoryEntry {
  std::string run_id;
  std::string archive;
  std::string input_folder;       // Windows path, CP1252
  std::string input_host_folder;  // canonical host path; empty when not known
  std::string started;            // "YYYY-MM-DD HH:MM:SS", local time
  std::string ended;              // the same; empty while the run goes on
  std::array<RunHistoryFile, 4> files{};
  std::string status = "running";
  bool finished = false;
  uint32_t resumes = 0;
  std::string undone;  // empty: not undone

  bool operator==(const RunHistoryEntry&) const = default;
};

std::string RunHistoryName(const std::string& run_id);
std::string EncodeRunHistory(const RunHistoryEntry& entry);
// Invalid when `text` is no entry of this format.
Status DecodeRunHistory(const std::string& text, RunHistoryEntry* entry);

// Writes the entry (inside an open unit of work: with it). An entry whose
// texts the format cannot hold is Invalid and not written.
Status PutRunHistory(RecmanComponent* component, const RunHistoryEntry& entry);
// NotFound when the archive number holds no entry of `run_id`.
Status GetRunHistory(RecmanComponent* component, const std::string& run_id, RunHistoryEntry* entry);
// Every entry of the archive number, oldest first. An entry that cannot be
// read is named in *unreadable (its record name and why) and left out.
Status ListRunHistory(RecmanComponent* component, std::vector<RunHistoryEntry>* entries,
                      std::vector<std::string>* unreadable);

// An input file imported completely into an archive number.
struct CompletedImport {
  std::string file_name;  // "CU-AUT"
  InputIdentity input;
  std::string archive;
  std::string run_id;
  std::string input_folder;  // Windows path, CP1252
  std::string when;          // "YYYY-MM-DD HH:MM:SS", local time

  bool operator==(const CompletedImport&) const = default;
};

// "imported-<file name>-<size>-<hash>".
std::string CompletedImportName(const std::string& file_name, const InputIdentity& input);
std::string EncodeCompletedImport(const CompletedImport& done);
Status DecodeCompletedImport(const std::string& text, CompletedImport* done);
Status PutCompletedImport(RecmanComponent* component, const CompletedImport& done);
// NotFound when no file of that name, size and hash was imported completely.
Status FindCompletedImport(RecmanComponent* component, const std::string& file_name, const InputIdentity& input,
                           CompletedImport* done);

// "YYYY-MM-DD HH:MM:SS" of the host's local time now.
std::string LocalTimeText(Env* env);

}  // namespace zefora
