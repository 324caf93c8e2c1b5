// Main: the process entry of `zefora`.
//
//   zefora <parameter string>
//   zefora --help | --version
//
// The sequence: the start-up checks (one copy per workstation, a default
// printer), the host form loaded, the import run, every open archive file
// closed (also when the run ended early), the host form unloaded, the
// summary on standard error. The answer is the process's exit status:
//   0   the run finished (also with nothing to import)
//   1   another copy runs on this workstation (nothing done, nothing said)
//   2   usage or parameter error
//   3   ended by a fatal message (or the table-file update failed)
//   4   input files refused by the check, or none found
//   130/143  stopped by SIGINT/SIGTERM after the record in hand
#pragma once

#include "platform/env.h"

namespace zefora {

int Main(int argc, const char* const* argv, Env* env);

}  // namespace zefora
