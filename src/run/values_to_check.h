// The end of a run's list of values to check (values.log in its reject
// folder, see reject_files.h): its count and path in the summary, and its
// first entries in the run log.
#pragma once

#include <cstddef>

#include "run/import_summary.h"
#include "run/reject_files.h"
#include "run/run_log.h"

namespace zefora {

// How many entries of values.log the run log repeats; the rest are counted.
inline constexpr size_t kValuesInRunLog = 20;

// Sets summary->values_listed and values_log from `rejects`, and writes to
// `log` one line for each of the first kValuesInRunLog entries, then one
// line with the count of the others and where they are.
void NoteValuesToCheck(const RejectFiles& rejects, ImportSummary* summary, RunLog* log);

}  // namespace zefora
