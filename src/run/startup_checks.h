// The checks made before the run starts: one copy of the program per
// workstation (prefix), and a default printer, which the suite requires.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/host.h"

namespace zefora {

// The box shown when the system has no default printer.
inline constexpr char kNoDefaultPrinter[] = "Non esiste nessuna Stampante Predefinita nel Sistema";

enum class StartupResult {
  kGo,               // the run may start; the instance lock is held
  kAlreadyRunning,   // another copy runs on this prefix: end silently
  kNoPrinter,        // no default printer: its box was shown
};

// StartupChecks: takes the single-instance lock of `program` in `prefix`
// (held in *instance_lock for the life of the run), then makes the printer
// check. Nothing is read or written besides the lock file.
StartupResult StartupChecks(Host* host, const std::string& prefix, const std::string& program,
                            std::unique_ptr<HeldLock>* instance_lock);

// True when there is a default printer; otherwise the box with the critical
// icon and an OK button, and false.
bool DefaultPrinterCheck(Host* host);

// The device name of the default printer; empty when there is none or the
// query fails.
std::string DefaultPrinterName(Host* host);

}  // namespace zefora
