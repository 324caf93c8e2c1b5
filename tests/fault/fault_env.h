// FaultEnv: the real host with the failures of a fault plan (fault_plan.h)
// injected into the program's own file access: the run log, the reject
// files, the progress journal, the lock files and every other file the
// program writes through Env. The archives themselves are written by the
// record manager's database engine, below Env: see sqlite_fault_vfs.h.
//
// A failing call answers the Status the real host answers for that errno
// ("write <path>: No space left on device"), so the program cannot tell the
// injected failure from a real one. Once a rule has begun to fail it keeps
// failing: a disk does not empty itself.
//
// For tests only; one thread at a time, as the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fault/fault_plan.h"
#include "platform/env.h"

namespace zefora::fault {

class FaultEnv : public EnvWrapper {
 public:
  // The rules of kinds kWrite, kGone, kRead and kPrompt apply; the others
  // are ignored.
  FaultEnv(Env* target, std::vector<FaultRule> rules);

  Status ReadFile(const std::string& p, std::string* c) override;
  Status WriteFileAtomic(const std::string& p, const std::string& c) override;
  Status WritePrivateFileAtomic(const std::string& p, const std::string& c) override;
  Status AppendFile(const std::string& p, const std::string& d) override;
  Status AppendFileWithMode(const std::string& p, const std::string& d, uint32_t m) override;
  Status CopyFile(const std::string& f, const std::string& t, bool o) override;
  Status GetFileInfo(const std::string& p, FileInfo* i) override;
  Status ListDir(const std::string& p, std::vector<std::string>* n) override;
  Status CreateDir(const std::string& p) override;
  Status CreateDirWithMode(const std::string& p, uint32_t m) override;
  Status OpenLockableFile(const std::string& p, int* fd) override;
  Status RemoveFile(const std::string& p) override;
  Status RenameFile(const std::string& f, const std::string& t) override;
  Status SetReadOnly(const std::string& p, bool r) override;
  Status CreateSymlink(const std::string& t, const std::string& l) override;
  Status TryLockFile(const std::string& p, bool c, std::unique_ptr<HeldLock>* l) override;
  Status NewSequentialFile(const std::string& p, std::unique_ptr<SequentialFile>* f) override;
  bool ConsoleIsInteractive() override;
  bool ReadLine(std::string* l) override;

  // How many more bytes may be read from `path` before reading fails
  // (UINT64_MAX when no rule covers it), and the failure then met.
  uint64_t ReadBudget(const std::string& path, Status* failure);
  // Counts `n` bytes read from `path`.
  void CountRead(const std::string& path, size_t n);

  // The failure a change of the content of `path` meets (every error of a
  // rule fails it), or OK; counts the write. Used by the lock files held
  // through this Env too.
  Status WriteFault(const std::string& what, const std::string& path);

 private:
  struct RuleState {
    FaultRule rule;
    uint64_t seen = 0;     // matching operations so far
    bool vanished = false;  // a kGone folder has been moved away
    bool fired = false;     // a signal rule (kSigterm, kSigkill, kSigstop) has sent its signal
  };

  // An operation that changes only names and rights: refused by a
  // read-only or inaccessible folder, not by a full disk.
  Status NameFault(const std::string& what, const std::string& path);
  // Any access under a folder that has gone and may not come back.
  Status GoneFault(const std::string& what, const std::string& path);
  // Counts a lock taken under a kGone folder; moves the folder away when
  // its turn has come.
  void MaybeVanish(const std::string& path);

  std::vector<RuleState> rules_;
};

}  // namespace zefora::fault
