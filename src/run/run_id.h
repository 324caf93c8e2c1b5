// RunId: the name of one run of the program, for people and programs that
// look back at what a run did (its summary, its run log lines, its report,
// the archive's history of runs).
//
// A run id reads "YYYYMMDD-HHMMSS-<workstation>-<process>", for example
// "20261213-145501-WS1-4242": the local date and time the run started, the
// workstation's name (the host name, upper-cased, letters and digits only,
// at most 15 of them; "WS" when the host has none) and the process number.
// Ids sort by the time of their runs (to the second; runs of one second by
// workstation and process), and hold nothing but letters, digits and '-',
// so that an id may stand in a file name or a progress record's name.
#pragma once

#include <string>

#include "platform/env.h"

namespace zefora {

// The id of a run that starts now, in this process, on this workstation.
std::string MakeRunId(Env* env);

// The workstation part of a run id for a host name.
std::string RunIdWorkstation(const std::string& host_name);

// True when `text` has the form of a run id.
bool IsRunId(const std::string& text);

}  // namespace zefora
