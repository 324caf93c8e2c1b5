#include "platform/env.h"

namespace zefora {

Status CreateDirs(Env* env, const std::string& path) {
  FileInfo info;
  if (env->GetFileInfo(path, &info).ok()) {
    return info.is_directory ? Status::Ok() : Status::AlreadyExists(path + " exists and is not a folder");
  }
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    Status s = CreateDirs(env, path.substr(0, slash));
    if (!s.ok()) return s;
  }
  Status s = env->CreateDir(path);
  return s.IsAlreadyExists() ? Status::Ok() : s;
}

}  // namespace zefora
