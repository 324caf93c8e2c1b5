/*
 * Creates a folder given as a Windows path along with every missing folder above it. Trailing
 * backslashes are trimmed, and an empty path, a drive root or an existing folder ends the
 * recursion. Missing parents are made first; only then is the last level mapped to a host path and
 * created.
 */
#include "env/folder_tree.h"

#include "env/settings.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace zefora {

bool MakeFolderTree(const Host& host, const std::string& windows_path) {
  std::string folder = windows_path;
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  if (folder.empty()) return true;
  if (folder.size() <= 3 && folder.size() >= 2 && folder[1] == ':') return true;  // "C:\" or "C:"
  std::string probe = folder;
  if (FolderExists(host, &probe)) return true;
  size_t slash = folder.rfind('\\');
  // "\\server\share" is the root of a share: it cannot be made.
  bool unc_root = folder.size() > 2 && folder[0] == '\\' && folder[1] == '\\' &&
                  (slash == std::string::npos || slash < 2 || folder.find('\\', 2) == slash);
  if (unc_root) return false;
  // Example: for C:\A\B with neither level present, the recursion first makes C:\A, stopping at
  // the root C:, and only then creates B.
  if (slash != std::string::npos && slash > 0 && !MakeFolderTree(host, folder.substr(0, slash))) return false;
  std::string host_path;
  if (host.drives == nullptr || !host.drives->ToHostPath(folder, &host_path).ok()) return false;
  Status s = host.env->CreateDir(host_path);
  return s.ok() || s.IsAlreadyExists();
}

}  // namespace zefora
