/*
 * Resolves a path with Env::ResolvePath and checks whether it lands on or under any resolved root;
 * empty roots and roots that fail to resolve are skipped, and the Permission status names where
 * the path led.
 */
#include "platform/path_inside.h"

namespace zefora {

bool IsSameOrBelow(const std::string& path, const std::string& root) {
  // Every absolute path is below "/", which has no separator to check after it.
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  // The byte after the root must be '/', so "/opt/zz" is not below "/opt/z".
  return path.size() == root.size() || path[root.size()] == '/';
}

Status CheckLeadsInside(Env* env, const std::string& path, const std::vector<std::string>& roots,
                        std::string* leads_to) {
  std::string place;
  Status s = env->ResolvePath(path, &place);
  if (!s.ok()) return s;
  // Filled before the roots are checked, so the caller sees the target even on Permission.
  if (leads_to != nullptr) *leads_to = place;
  for (const std::string& root : roots) {
    std::string resolved_root;
    if (root.empty() || !env->ResolvePath(root, &resolved_root).ok()) continue;
    if (IsSameOrBelow(place, resolved_root)) return Status::Ok();
  }
  return Status::Permission(path + " leads to " + place + ", outside the installation");
}

}  // namespace zefora
