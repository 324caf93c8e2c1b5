// The single-instance lock: at most one copy of a program runs on a prefix.
//
// The lock is an exclusive flock on <prefix>/run/<program>.lock, held for as
// long as the returned object lives. The kernel drops it when the process
// ends, however it ends, so a crashed copy never blocks the next start. The
// file keeps the number of the process that last held the lock, for people
// looking at it; nothing reads it back.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

// The lock file of `program` in `prefix`.
std::string InstanceLockPath(const std::string& prefix, const std::string& program);

// Takes the lock without waiting, creating the run/ folder as needed.
// Busy when another process holds it; *lock is then empty.
Status AcquireInstanceLock(Env* env, const std::string& prefix, const std::string& program,
                           std::unique_ptr<HeldLock>* lock);

// The file name of the running executable ("zefora" for /usr/bin/zefora),
// the usual `program` above.
std::string ExecutableName(Env* env);

}  // namespace zefora
