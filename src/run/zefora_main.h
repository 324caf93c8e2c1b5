// Main: the process entry of `zefora`.
//
//   zefora [--report FILE] [--resume] [--procedure DIR] <parameter string>
//   zefora [--report FILE] [--resume] [--procedure DIR] --user N --input FOLDER [--archive N]
//   zefora --help | --version
//
// The sequence: the arguments and the parameter string checked (usage
// errors end here, before anything else is done; --user, --input and
// --archive build the parameter string), the procedure folder entered when
// --procedure names it, the start-up checks (one
// copy per workstation, a default printer), the host form loaded, the import
// run, every open archive file closed (also when the run ended early), the
// host form unloaded; then the summary on standard error, the end line of
// the run log and the JSON report. The answer is the process's exit status:
//   0   every line imported or skipped by a rule of the data (also nothing
//       to import)
//   1   another copy runs on this workstation (one line on stderr)
//   2   usage or parameter error, or the current folder is no procedure
//       folder (nothing is created there)
//   3   ended by a fatal message, the archives cannot be opened, or the
//       table-file update failed
//   4   input files refused by the check, or none found
//   5   finished, but lines were not imported for a reason that needs action
//   129/130/143  stopped by SIGHUP/SIGINT/SIGTERM after the record in hand
#pragma once

#include "platform/env.h"

namespace zefora {

int Main(int argc, const char* const* argv, Env* env);

}  // namespace zefora
