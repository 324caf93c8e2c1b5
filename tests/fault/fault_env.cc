/*
 * Wraps a real Env so that each file call first asks the fault rules whether to fail, and forwards
 * to the wrapped Env only on OK. Content changes pass through WriteFault, name and permission
 * changes through NameFault, and plain lookups through GoneFault alone. Lock files and sequential
 * input files are wrapped so that their later writes and reads are checked too. The shared state
 * is each RuleState's seen counter: kWrite rules count calls, kRead and signal rules count bytes
 * read, and kGone rules count lock attempts. Taking a lock under a kGone folder can move that
 * folder away, after which the checked calls under it fail with the rule's error, unless that
 * error is 0.
 */
#include "fault/fault_env.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

namespace zefora::fault {
namespace {

// A lock file whose writes go through the fault rules of its Env.
class FaultHeldLock : public HeldLock {
 public:
  // Holds env_ without owning it, so the FaultEnv must outlive the lock; the wrapped lock is owned
  // and destroyed with this object.
  FaultHeldLock(FaultEnv* env, std::unique_ptr<HeldLock> target) : env_(env), target_(std::move(target)) {}
  const std::string& path() const override { return target_->path(); }
  FileInfo info() const override { return target_->info(); }
  // Counts as a write on the lock's path: once a rule's after count is passed, the contents are
  // left untouched and the rule's error is returned.
  Status WriteContents(const std::string& data, bool flush) override {
    Status s = env_->WriteFault("write", target_->path());
    return s.ok() ? target_->WriteContents(data, flush) : s;
  }
  // Reads are passed through with no check, not even for a gone folder.
  Status ReadContents(std::string* data) override { return target_->ReadContents(data); }

 private:
  FaultEnv* env_;
  std::unique_ptr<HeldLock> target_;
};

// An input file whose reads go through the fault rules of its Env.
class FaultSequentialFile : public SequentialFile {
 public:
  FaultSequentialFile(FaultEnv* env, std::unique_ptr<SequentialFile> target)
      : env_(env), target_(std::move(target)) {}
  // Compares the request with ReadBudget: a read that fits is forwarded whole and its bytes are
  // counted, and that count may fire a signal rule in CountRead.
  Status Read(size_t n, std::string* out) override {
    Status failure;
    const uint64_t budget = env_->ReadBudget(target_->path(), &failure);
    if (n <= budget) {
      Status s = target_->Read(n, out);
      env_->CountRead(target_->path(), out->size());
      return s;
    }
    // The read reaches the point where the disk fails: what comes before
    // it is read (and lost, as a failing disk loses it), then the read
    // fails; unless the file ends first.
    Status s = target_->Read(static_cast<size_t>(budget), out);
    env_->CountRead(target_->path(), out->size());
    // Example with budget 40 and request 100: if the file holds only 25 more bytes, those 25 come
    // back with the wrapped Status; if all 40 arrive, they are dropped and the rule's error is
    // returned. A budget of 0 therefore fails every read at once.
    if (!s.ok() || out->size() < budget) return s;
    out->clear();
    return failure;
  }
  Status Skip(uint64_t n) override { return target_->Skip(n); }
  const std::string& path() const override { return target_->path(); }

 private:
  FaultEnv* env_;
  std::unique_ptr<SequentialFile> target_;
};

// Whether the SQLite database at `path` lets another connection take its
// write lock now.
const char* WriteLockProbe(const std::string& path) {
  // The answer is one of three fixed phrases that ReadLine splices into its message, so a failed
  // probe is reported instead of stopping the run.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when opening fails, so the handle is closed here
    // too; closing a null handle does nothing.
    sqlite3_close(db);
    return "cannot be probed";
  }
  // A zero busy timeout makes BEGIN IMMEDIATE answer at once instead of waiting for whoever holds
  // the lock.
  sqlite3_busy_timeout(db, 0);
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  // Masking with 0xFF reduces an extended result code to its primary code, so every busy variant
  // reads as held.
  const char* answer = rc == SQLITE_OK ? "is free" : (rc & 0xFF) == SQLITE_BUSY ? "is held" : "cannot be probed";
  // Only a successful BEGIN IMMEDIATE holds the write lock, and the rollback gives it back before
  // the handle is closed.
  if (rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return answer;
}

}  // namespace

// Keeps the write, gone, read, signal and prompt rules, each with fresh counters; db-write and
// db-readonly rules are dropped here.
FaultEnv::FaultEnv(Env* target, std::vector<FaultRule> rules) : EnvWrapper(target) {
  for (FaultRule& rule : rules) {
    if (rule.kind == FaultKind::kWrite || rule.kind == FaultKind::kGone || rule.kind == FaultKind::kRead ||
        rule.kind == FaultKind::kSigterm || rule.kind == FaultKind::kSigkill ||
        rule.kind == FaultKind::kSigstop || rule.kind == FaultKind::kPrompt) {
      rules_.push_back({std::move(rule)});
    }
  }
}

// Checks the gone rules first, then counts this call against each covering kWrite rule. Example
// with after 2: the first and second calls make seen 1 and 2 and pass, and the third makes it 3
// and fails. Because seen only grows, every later call fails too. The first failing rule ends the
// loop, so the rules after it are not counted for that call.
Status FaultEnv::WriteFault(const std::string& what, const std::string& path) {
  if (Status s = GoneFault(what, path); !s.ok()) return s;
  for (RuleState& state : rules_) {
    if (state.rule.kind != FaultKind::kWrite || !state.rule.Covers(path)) continue;
    if (++state.seen > state.rule.after) return Status::FromErrno(state.rule.error, what + " " + path);
  }
  return Status::Ok();
}

Status FaultEnv::NameFault(const std::string& what, const std::string& path) {
  if (Status s = GoneFault(what, path); !s.ok()) return s;
  for (RuleState& state : rules_) {
    if (state.rule.kind != FaultKind::kWrite || !state.rule.Covers(path)) continue;
    // ENOSPC and EIO rules neither fail nor count removals, renames, chmods or links, so their
    // budgets count content writes only. Rules with other errors count both kinds of call on the
    // same seen counter.
    if (state.rule.error == ENOSPC || state.rule.error == EIO) continue;
    if (++state.seen > state.rule.after) return Status::FromErrno(state.rule.error, what + " " + path);
  }
  return Status::Ok();
}

Status FaultEnv::GoneFault(const std::string& what, const std::string& path) {
  for (const RuleState& state : rules_) {
    // Only a kGone rule whose folder has already been moved away and whose error is not 0 fails
    // the call. With error 0 the folder is moved, but these checks let calls through to the real
    // host.
    if (state.rule.kind == FaultKind::kGone && state.vanished && state.rule.error != 0 && state.rule.Covers(path)) {
      return Status::FromErrno(state.rule.error, what + " " + path);
    }
  }
  return Status::Ok();
}

void FaultEnv::MaybeVanish(const std::string& path) {
  for (RuleState& state : rules_) {
    if (state.rule.kind != FaultKind::kGone || state.vanished || !state.rule.Covers(path)) continue;
    // seen counts each lock attempt under the folder: with after 1, the first attempt passes and
    // the second moves the folder.
    if (++state.seen <= state.rule.after) continue;
    // The folder is the path up to the end of the part named.
    std::string folder = path.substr(0, path.find(state.rule.path_part) + state.rule.path_part.size());
    // Example: path /data/run/x.lock with part run gives folder /data/run, which is renamed to
    // /data/run.gone-<process id>. The rename goes through target() directly, so it meets no fault
    // rule and counts as no write.
    target()->RenameFile(folder, folder + ".gone-" + std::to_string(target()->ProcessId()));
    // Set once, so each kGone rule moves its folder at most one time.
    state.vanished = true;
  }
}

Status FaultEnv::ReadFile(const std::string& p, std::string* c) {
  Status s = GoneFault("open", p);
  return s.ok() ? EnvWrapper::ReadFile(p, c) : s;
}

Status FaultEnv::WriteFileAtomic(const std::string& p, const std::string& c) {
  Status s = WriteFault("write", p);
  return s.ok() ? EnvWrapper::WriteFileAtomic(p, c) : s;
}

Status FaultEnv::WritePrivateFileAtomic(const std::string& p, const std::string& c) {
  Status s = WriteFault("write", p);
  return s.ok() ? EnvWrapper::WritePrivateFileAtomic(p, c) : s;
}

Status FaultEnv::AppendFile(const std::string& p, const std::string& d) {
  Status s = WriteFault("write", p);
  return s.ok() ? EnvWrapper::AppendFile(p, d) : s;
}

Status FaultEnv::AppendFileWithMode(const std::string& p, const std::string& d, uint32_t m) {
  Status s = WriteFault("write", p);
  return s.ok() ? EnvWrapper::AppendFileWithMode(p, d, m) : s;
}

Status FaultEnv::CopyFile(const std::string& f, const std::string& t, bool o) {
  // Only the destination is checked and counted; the source is read without a gone check.
  Status s = WriteFault("write", t);
  return s.ok() ? EnvWrapper::CopyFile(f, t, o) : s;
}

Status FaultEnv::GetFileInfo(const std::string& p, FileInfo* i) {
  Status s = GoneFault("stat", p);
  return s.ok() ? EnvWrapper::GetFileInfo(p, i) : s;
}

Status FaultEnv::ListDir(const std::string& p, std::vector<std::string>* n) {
  Status s = GoneFault("list", p);
  return s.ok() ? EnvWrapper::ListDir(p, n) : s;
}

Status FaultEnv::CreateDir(const std::string& p) {
  Status s = WriteFault("create folder", p);
  return s.ok() ? EnvWrapper::CreateDir(p) : s;
}

Status FaultEnv::CreateDirWithMode(const std::string& p, uint32_t m) {
  Status s = WriteFault("create folder", p);
  return s.ok() ? EnvWrapper::CreateDirWithMode(p, m) : s;
}

// The record manager's companion files: under a folder that has gone. (A
// full disk does not refuse them; they are not counted as writes, so that the
// budgets of the plans stay those of the program's own files.)
Status FaultEnv::OpenLockableFile(const std::string& p, int* fd) {
  Status s = GoneFault("open", p);
  return s.ok() ? EnvWrapper::OpenLockableFile(p, fd) : s;
}

Status FaultEnv::RemoveFile(const std::string& p) {
  Status s = NameFault("remove", p);
  return s.ok() ? EnvWrapper::RemoveFile(p) : s;
}

Status FaultEnv::RenameFile(const std::string& f, const std::string& t) {
  // The message reads as rename <from> to <to>, but only the destination path is matched against
  // the rules.
  Status s = NameFault("rename " + f + " to", t);
  return s.ok() ? EnvWrapper::RenameFile(f, t) : s;
}

Status FaultEnv::SetReadOnly(const std::string& p, bool r) {
  Status s = NameFault("chmod", p);
  return s.ok() ? EnvWrapper::SetReadOnly(p, r) : s;
}

Status FaultEnv::CreateSymlink(const std::string& t, const std::string& l) {
  Status s = NameFault("create link", l);
  return s.ok() ? EnvWrapper::CreateSymlink(t, l) : s;
}

Status FaultEnv::TryLockFile(const std::string& p, bool c, std::unique_ptr<HeldLock>* l) {
  // Vanishing comes before the check, so the attempt that moves the folder away is itself refused
  // by GoneFault inside NameFault when the rule's error is not 0.
  MaybeVanish(p);
  Status s = NameFault("open", p);
  if (!s.ok()) return s;
  std::unique_ptr<HeldLock> held;
  s = EnvWrapper::TryLockFile(p, c, &held);
  // The lock is wrapped only on success, and its later WriteContents calls are then counted as
  // writes on its path.
  if (s.ok()) *l = std::make_unique<FaultHeldLock>(this, std::move(held));
  return s;
}

}  // namespace zefora::fault

namespace zefora::fault {

uint64_t FaultEnv::ReadBudget(const std::string& path, Status* failure) {
  uint64_t budget = UINT64_MAX;
  for (const RuleState& state : rules_) {
    if (state.rule.kind != FaultKind::kRead || !state.rule.Covers(path)) continue;
    // Each covering kRead rule allows after minus seen more bytes, or 0 once the count is reached.
    // The smallest allowance wins and supplies the failure, the first rule winning on a tie.
    // Example: after 100 with seen 60 leaves 40. failure is left unchanged when no rule covers the
    // path.
    const uint64_t left = state.seen >= state.rule.after ? 0 : state.rule.after - state.seen;
    if (left < budget) {
      budget = left;
      *failure = Status::FromErrno(state.rule.error, "read " + path);
    }
  }
  return budget;
}

void FaultEnv::CountRead(const std::string& path, size_t n) {
  for (RuleState& state : rules_) {
    const bool signal = state.rule.kind == FaultKind::kSigterm || state.rule.kind == FaultKind::kSigkill ||
                        state.rule.kind == FaultKind::kSigstop;
    if (state.rule.kind != FaultKind::kRead && !signal) continue;
    if (!state.rule.Covers(path)) continue;
    state.seen += n;
    // kRead and signal rules both count the bytes actually read. A signal rule fires once, when
    // its count first reaches after; with after 0, its first covered read raises it, even a read
    // of zero bytes.
    if (signal && !state.fired && state.seen >= state.rule.after) {
      state.fired = true;
      // raise sends the signal to this process, so SIGKILL ends the run inside the read and
      // SIGSTOP suspends it until it is continued.
      std::raise(state.rule.kind == FaultKind::kSigkill   ? SIGKILL
                 : state.rule.kind == FaultKind::kSigstop ? SIGSTOP
                                                          : SIGTERM);
    }
  }
}

Status FaultEnv::NewSequentialFile(const std::string& p, std::unique_ptr<SequentialFile>* f) {
  std::unique_ptr<SequentialFile> file;
  // Opening checks no rule, not even for a gone folder; only the reads of the wrapped file are
  // checked.
  Status s = EnvWrapper::NewSequentialFile(p, &file);
  if (!s.ok()) return s;
  *f = std::make_unique<FaultSequentialFile>(this, std::move(file));
  return Status::Ok();
}

bool FaultEnv::ConsoleIsInteractive() {
  for (const RuleState& state : rules_) {
    // Any prompt rule makes the console count as interactive, so the program asks its questions
    // and ReadLine answers them.
    if (state.rule.kind == FaultKind::kPrompt) return true;
  }
  return EnvWrapper::ConsoleIsInteractive();
}

bool FaultEnv::ReadLine(std::string* l) {
  for (const RuleState& state : rules_) {
    // Only the first prompt rule answers; any further ones are never consulted.
    if (state.rule.kind != FaultKind::kPrompt) continue;
    // A path part of - skips the probe; any other part is taken as a database path whose write
    // lock state is written to the error stream before the answer.
    if (state.rule.path_part != "-") {
      target()->WriteError(std::string("fault probe: the write lock ") + WriteLockProbe(state.rule.path_part) + "\n");
    }
    // after is read as the pause in milliseconds before answering.
    target()->SleepMs(static_cast<int>(state.rule.after));
    // The answer is always an empty line, returned as a line read.
    l->clear();
    return true;
  }
  return EnvWrapper::ReadLine(l);
}

}  // namespace zefora::fault
