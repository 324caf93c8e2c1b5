// zefora-archive rejects: the reject folders of an installation
// (<procedure folder>/ARCHIVI/ELAB/REJECT/<date>-<time>-<process>), listed
// with what they hold, and those older than an age removed.
//
// A folder is never removed while a run may still need it:
//   - unfinished: a progress record of some archive number names it and
//     its run is not finished (zefora --resume goes on in it; a run being
//     written now is one, since its record names its folder before its
//     first line);
//   - changed within the age: its last change (its name's start time, or
//     the newest change of the folder or a file in it) is not older than
//     the age, which covers a run that writes without a progress record;
//   - a folder whose name is not a run's, that is a symbolic link (to a
//     place outside the reject folder, or another folder in it), or that
//     holds a folder of its own.
// Links inside a folder are removed as links, never followed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

// The local time yyyymmdd hhmmss (as Env::LocalDateTime gives it) in
// seconds since the epoch; -1 when it is none.
int64_t LocalTimeSeconds(const std::string& yyyymmdd, const std::string& hhmmss);

// An age such as "30d", "12h", "45m" or "90s" (a whole number and its
// unit) in seconds; Invalid, saying what is accepted, otherwise.
Status ParseAge(const std::string& text, int64_t* seconds);

// What a progress record says of a reject folder: the folder's name (its
// last part), the run's id, and whether the run finished. From the text of
// a progress record (run/run_progress.h); false when it names no folder.
struct RejectFolderUse {
  std::string folder_name;
  std::string run_id;
  bool finished = true;
};
bool ReadRejectFolderUse(const std::string& progress_record, RejectFolderUse* use);

struct RejectFolderInfo {
  std::string name;                    // <date>-<time>-<process>
  std::string started;                 // "2026-12-13 04:35:01"; empty when the name is none of a run
  std::string run_id;                  // from a progress record; empty when none names it
  bool unfinished = false;             // its run is not finished
  std::map<std::string, uint64_t> lines;  // by file: CU-AUT.rej ... lines; values.log entries
  uint64_t bytes = 0;
  int64_t last_change = 0;             // seconds since the epoch
  std::string kept_because;            // why it may not be removed; empty when it may
};

class RejectFolders {
 public:
  // `root`: the host path of the reject folder (ARCHIVI/ELAB/REJECT);
  // `uses`: what the progress records of every archive number say.
  RejectFolders(Env* env, std::string root, std::vector<RejectFolderUse> uses)
      : env_(env), root_(std::move(root)), uses_(std::move(uses)) {}

  // The folders, in the order of their names. A missing root holds none.
  Status List(std::vector<RejectFolderInfo>* folders);

  // Removes the folders whose last change is more than `age_seconds` before
  // `now` (seconds since the epoch) and that nothing keeps; *removed names
  // them, *kept those old enough that are kept, with why.
  Status RemoveOlderThan(int64_t age_seconds, int64_t now, std::vector<RejectFolderInfo>* removed,
                         std::vector<RejectFolderInfo>* kept);

 private:
  Status Describe(const std::string& name, RejectFolderInfo* info);
  Status RemoveFolder(const RejectFolderInfo& info);

  Env* env_;
  std::string root_;
  std::vector<RejectFolderUse> uses_;
};

// The listing: a header, then one tab-separated line per folder.
std::string FormatRejectFolders(const std::vector<RejectFolderInfo>& folders);

}  // namespace zefora
