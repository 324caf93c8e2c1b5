/*
 * Builds the lock path <prefix>/run/<program>.lock, creates its folder and takes the lock through
 * Env::TryLockFile without waiting, then writes the process number into it; ExecutableName derives
 * the default program name from the executable path.
 */
#include "platform/instance_lock.h"

namespace zefora {

std::string InstanceLockPath(const std::string& prefix, const std::string& program) {
  // Avoids a double slash: "/p/" and "/p" both give "/p/run".
  std::string dir = !prefix.empty() && prefix.back() == '/' ? prefix + "run" : prefix + "/run";
  return dir + "/" + program + ".lock";
}

Status AcquireInstanceLock(Env* env, const std::string& prefix, const std::string& program,
                           std::unique_ptr<HeldLock>* lock) {
  // Cleared first so *lock is empty on every failure path.
  lock->reset();
  // With no '/' and no dot names the lock file stays directly inside run/.
  if (program.empty() || program.find('/') != std::string::npos || program == "." || program == "..") {
    return Status::Invalid("instance lock: bad program name '" + program + "'");
  }
  const std::string path = InstanceLockPath(prefix, program);
  Status s = CreateDirs(env, path.substr(0, path.find_last_of('/')));
  if (!s.ok()) return s;
  s = env->TryLockFile(path, true, lock);
  if (s.IsBusy()) return Status::Busy("another " + program + " is running (lock " + path + ")");
  if (!s.ok()) return s;
  // Only informative: a failure here does not undo the lock.
  (void)(*lock)->WriteContents(std::to_string(env->ProcessId()) + "\n", /*flush=*/true);
  return Status::Ok();
}

std::string ExecutableName(Env* env) {
  std::string path = env->ExecutablePath();
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The kernel marks an executable replaced while it runs.
  const std::string deleted = " (deleted)";
  // The name must be longer than the suffix, so only a real name with the marker appended is cut.
  if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
    name.resize(name.size() - deleted.size());
  }
  return name.empty() ? "zefora" : name;
}

}  // namespace zefora
