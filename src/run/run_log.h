// RunLog: the installation's log of runs (ZEFORA.LOG in the archives' LOG
// folder).
//
// Every run appends timestamped lines: its start with its parameters, each
// message it shows with the answer, and its end with the counts and the
// exit status. Each entry is one line:
//
//   2026-12-13 04:35:01 zefora[4242] 20261213-043501-WS1-4242 start: parameter string "001C:\IMPORT" ...
//
// (the run's id, run_id.h, after the process number once the run has one;
// a run that resumes an interrupted one takes that run's id from then on).
//
// Line breaks inside an entry read as " | ". Passwords never reach the file:
// a "password=", "pwd=" or "passwd=" value (any case, "=" or ":") is written
// as "***". Entries made before the file is known are kept and written when
// it is opened. When the file has grown beyond kMaxBytes it is renamed to
// ZEFORA.LOG.1 (replacing the previous one) and a new one is begun, so the
// log never takes more than twice that. Several workstations may append to
// one log: each entry is a single append.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

class RunLog {
 public:
  static constexpr uint64_t kMaxBytes = 1024 * 1024;
  static constexpr char kFileName[] = "ZEFORA.LOG";

  explicit RunLog(Env* env) : env_(env) {}

  // Appends the entries kept so far to the file at `host_path` (its folder
  // made when missing), and the later ones as they come. A failure is kept
  // in status(); the run does not stop for its log.
  void Open(const std::string& host_path);

  // One entry (UTF-8).
  void Write(const std::string& text);
  // The run id the entries written from now on carry.
  void set_run_id(const std::string& run_id) { run_id_ = run_id; }

  bool is_open() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const Status& status() const { return status_; }

  // `text` with every password value replaced by "***".
  static std::string MaskSecrets(const std::string& text);

 private:
  std::string Line(const std::string& text);
  void Append(const std::string& line);

  Env* env_;
  std::string path_;
  std::vector<std::string> pending_;
  std::string run_id_;
  Status status_;
};

}  // namespace zefora
