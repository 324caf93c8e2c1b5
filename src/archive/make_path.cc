#include "archive/make_path.h"

#include "env/settings.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace zefora {

namespace {

constexpr int32_t kFolderMessage = 95205;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The run-time error number and description under which a failed folder
// creation is reported.
std::string ErrorText(const Status& s) {
  switch (s.code()) {
    case Status::Code::kPermission:
      return "70 Permission denied";
    case Status::Code::kNotFound:
      return "76 Path not found";
    case Status::Code::kInvalid:
      return "52 Bad file name or number";
    default:
      return "75 Path/File access error";
  }
}

bool Exists(const Host& host, const std::string& folder) {
  std::string copy = folder;
  return FolderExists(host, &copy);
}

Status CreateOne(const Host& host, const std::string& folder, uint32_t mode) {
  std::string host_path;
  Status s = host.drives->ToHostPath(folder, &host_path);
  if (!s.ok()) return s;
  s = mode == 0777 ? host.env->CreateDir(host_path) : host.env->CreateDirWithMode(host_path, mode);
  // Another process may have made it in between: that is what we wanted.
  return s.IsAlreadyExists() && Exists(host, folder) ? Status::Ok() : s;
}

// True for "\\server" (with or without a final separator): the server of a
// UNC path.
bool IsUncServer(const std::string& prefix) {
  if (prefix.size() < 3 || !IsSeparator(prefix[0]) || !IsSeparator(prefix[1])) return false;
  for (size_t i = 2; i < prefix.size(); ++i) {
    if (IsSeparator(prefix[i])) return false;
  }
  return true;
}

void MakeOne(const Host& host, MessageService* messages, const std::string& folder, const std::string& path,
             uint32_t mode = 0777) {
  if (folder.empty() || IsUncServer(folder) || Exists(host, folder)) return;
  Status s = CreateOne(host, folder, mode);
  if (!s.ok() && messages != nullptr) messages->ShowMessage(kFolderMessage, ErrorText(s), path);
}

}  // namespace

void MakePath(const Host& host, MessageService* messages, const std::string& path) {
  MakePath(host, messages, path, 0777);
}

void MakePath(const Host& host, MessageService* messages, const std::string& path, uint32_t mode) {
  if (path.empty() || Exists(host, path)) return;
  for (size_t i = 3; i < path.size(); ++i) {
    if (IsSeparator(path[i])) MakeOne(host, messages, path.substr(0, i), path);
  }
  MakeOne(host, messages, path, path, mode);
}

}  // namespace zefora
