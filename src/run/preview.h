// Preview: `zefora --preview <parameter string>` runs every rule of a real
// run against the archives as they are and keeps nothing.
//
// The run is the normal import (ImportRun), with RunOptions::preview set:
// its record manager works on a private snapshot of the archives, taken
// when each data set is first opened (RecmanComponent::UsePrivateSnapshot)
// in a private temporary folder, and this module wraps it in a
// PreviewRecorder, which notes every record the run's commits keep. The run
// takes no progress record, writes no reject file (the skipped lines are
// kept in memory), brings no table file up to date and logs one line only;
// the lock files it takes in the installation's lock folder are given back
// as a run gives them back, after each group. At its end the preview
// disposes of the record manager, removes the snapshot and writes what the
// run would have done (preview_report.h): text on standard output, and JSON
// to the report file when one is asked for.
#pragma once

#include <memory>
#include <string>

#include "run/preview_recorder.h"
#include "run/run_context.h"

namespace zefora {

class Preview {
 public:
  explicit Preview(RunContext* run) : run_(run), changes_(std::make_shared<PreviewChanges>()) {}

  // Before the run starts: the record manager that the login creates is
  // created inside a recorder, and the run log keeps nothing until Finish.
  void Install();

  // After the run, which ends with exit status `status` (`outcome` its one
  // word): the record manager disposed of, the snapshot removed, the
  // preview written (and to `report_path`, a host path, when not empty),
  // one line in the run log.
  void Finish(int status, const std::string& outcome, const std::string& report_path);

 private:
  // Removes the private folder of the snapshot with everything in it.
  void RemoveSnapshot(const std::string& folder);

  RunContext* run_;
  std::shared_ptr<PreviewChanges> changes_;
};

}  // namespace zefora
