/*
 * Creates a host folder through an Env, first creating each missing folder above it by recursing
 * on the text before the last slash.
 */
#include "platform/env.h"

namespace zefora {

Status CreateDirs(Env* env, const std::string& path) { return CreateDirs(env, path, 0777); }

Status CreateDirs(Env* env, const std::string& path, uint32_t mode) {
  FileInfo info;
  if (env->GetFileInfo(path, &info).ok()) {
    return info.is_directory ? Status::Ok() : Status::AlreadyExists(path + " exists and is not a folder");
  }
  size_t slash = path.find_last_of('/');
  // A leading slash alone (slash 0) stops the recursion at the root.
  if (slash != std::string::npos && slash > 0) {
    Status s = CreateDirs(env, path.substr(0, slash), mode);
    if (!s.ok()) return s;
  }
  // 0777 goes through plain CreateDir, any other mode through CreateDirWithMode.
  Status s = mode == 0777 ? env->CreateDir(path) : env->CreateDirWithMode(path, mode);
  // A folder that appeared since the check still counts as success.
  return s.IsAlreadyExists() ? Status::Ok() : s;
}

}  // namespace zefora
