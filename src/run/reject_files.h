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
// The folder is made when the first line arrives: a run in which every line
// went in writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "run/skip_reasons.h"

namespace zefora {

class RejectFiles {
 public:
  // Name of the companion log in the reject folder.
  static constexpr char kLogName[] = "rejects.log";
  // Its first line.
  static constexpr char kLogHeader[] = "file\tline\tkey\treason\tclass\n";

  explicit RejectFiles(Env* env) : env_(env) {}

  // Where the files go: the host folder, and the same as a Windows path for
  // the summary and the report. Nothing is made yet.
  void SetFolder(const std::string& host_folder, const std::string& windows_folder);

  // Keeps line `line_number` of input file `file_name` (`raw`: its bytes as
  // read, line end included; `key`: its record key, CP1252). The first
  // failure to write is kept in status() and later lines are not written.
  void Add(const std::string& file_name, uint64_t line_number, const std::string& raw, const std::string& key,
           SkipReason reason);

  bool any() const { return !written_.empty(); }
  const std::string& host_folder() const { return host_folder_; }
  const std::string& windows_folder() const { return windows_folder_; }
  // The input files that have a reject file, in the order of their first line.
  const std::vector<std::string>& files() const { return written_; }
  const Status& status() const { return status_; }

 private:
  Status MakeFolder();

  Env* env_;
  std::string host_folder_;
  std::string windows_folder_;
  bool folder_made_ = false;
  std::vector<std::string> written_;
  Status status_;
};

}  // namespace zefora
