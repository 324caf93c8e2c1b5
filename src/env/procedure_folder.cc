/*
 * Finds procedure folders, which are folders holding kProcedureMarkFile, in any case, as a regular
 * file. RegisteredInstallRoots reads one registry value per drive letter, A to Z, and trims it
 * into a Windows root path. ProcedureFoldersUnder maps that root to a host path and descends at
 * most kProcedureDepth levels. It stops at the first procedure folder on each branch and skips
 * ARCHIVI folders. RegisteredProcedureFolders joins the sorted results root by root.
 */
#include "env/procedure_folder.h"

#include <algorithm>

#include "env/user_management.h"
#include "platform/cp1252.h"

namespace zefora {
namespace {

// How deep below an installation root its procedure folders lie:
// <root>\<year>\<procedure>.
constexpr int kProcedureDepth = 2;

bool IsFolder(Env* env, const std::string& host_path) {
  FileInfo info;
  return env->GetFileInfo(host_path, &info).ok() && info.is_directory;
}

void CollectProcedureFolders(Env* env, const std::string& host_folder, const std::string& windows_folder, int depth,
                             std::vector<std::string>* found) {
  // A procedure folder is recorded and not searched further.
  if (IsProcedureFolder(env, host_folder)) {
    found->push_back(windows_folder);
    return;
  }
  // With depth 2, the root and year folders are listed, and procedure folders are checked but not
  // listed.
  if (depth == 0) return;
  std::vector<std::string> names;
  if (!env->ListDir(host_folder, &names).ok()) return;
  for (const std::string& name : names) {
    if (name == "." || name == ".." || EqualsIgnoreCaseCp1252(name, "ARCHIVI")) continue;
    const std::string host_child = host_folder + "/" + name;
    std::string windows_name;
    // A name with no CP1252 form cannot be written into the Windows path, so it is skipped.
    if (!IsFolder(env, host_child) || !Utf8ToCp1252(name, &windows_name)) continue;
    CollectProcedureFolders(env, host_child, windows_folder + "\\" + windows_name, depth - 1, found);
  }
}

}  // namespace

bool IsProcedureFolder(Env* env, const std::string& host_folder) {
  std::vector<std::string> names;
  if (!env->ListDir(host_folder, &names).ok()) return false;
  for (const std::string& name : names) {
    if (!EqualsIgnoreCaseCp1252(name, kProcedureMarkFile)) continue;
    FileInfo info;
    if (env->GetFileInfo(host_folder + "/" + name, &info).ok() && !info.is_directory) return true;
  }
  return false;
}

std::vector<std::string> RegisteredInstallRoots(const Registry& registry) {
  std::vector<std::string> roots;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string drive = std::string(1, letter) + ":";
    std::optional<RegistryValue> value = registry.Query(kInstallRootKey, drive);
    if (!value || value->type != RegistryValue::Type::kString) continue;
    std::string folder = value->text;
    while (!folder.empty() && (folder.front() == '\\' || folder.front() == ' ')) folder.erase(0, 1);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == ' ')) folder.pop_back();
    if (folder.empty()) continue;
    roots.push_back(drive + "\\" + folder + "\\");
  }
  return roots;
}

std::vector<std::string> ProcedureFoldersUnder(Env* env, const DriveMap& drives, const std::string& root) {
  std::string windows = root;
  while (windows.size() > 3 && windows.back() == '\\') windows.pop_back();
  std::string host;
  std::vector<std::string> found;
  if (!drives.ToHostPath(windows, &host).ok() || !IsFolder(env, host)) return found;
  CollectProcedureFolders(env, host, windows, kProcedureDepth, &found);
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> RegisteredProcedureFolders(Env* env, const DriveMap& drives, const Registry& registry) {
  std::vector<std::string> found;
  for (const std::string& root : RegisteredInstallRoots(registry)) {
    for (std::string& folder : ProcedureFoldersUnder(env, drives, root)) found.push_back(std::move(folder));
  }
  return found;
}

}  // namespace zefora
