#include "run/startup_checks.h"

#include "platform/instance_lock.h"
#include "platform/message_boxes.h"

namespace zefora {

StartupResult StartupChecks(Host* host, const std::string& prefix, const std::string& program,
                            std::unique_ptr<HeldLock>* instance_lock) {
  Status s = AcquireInstanceLock(host->env, prefix, program, instance_lock);
  // A lock that cannot be taken for another reason (a prefix that cannot be
  // written) does not stop the run: the single-instance rule is a courtesy
  // between copies, and the archives are protected by their own locks.
  if (s.IsBusy()) return StartupResult::kAlreadyRunning;
  if (!DefaultPrinterCheck(host)) return StartupResult::kNoPrinter;
  return StartupResult::kGo;
}

bool DefaultPrinterCheck(Host* host) {
  if (!DefaultPrinterName(host).empty()) return true;
  host->boxes->Show(kNoDefaultPrinter, "ZEFORA", kMbOk | kMbIconError);
  return false;
}

std::string DefaultPrinterName(Host* host) { return host->env->DefaultPrinterName(); }

}  // namespace zefora
