/*
 * Checks a list of Windows paths against the installation's drive roots and returns a message
 * about the first one whose host path cannot be shown to stay inside; it returns an empty string
 * otherwise.
 */
#include "run/run_folders.h"

#include "platform/cp1252.h"
#include "platform/path_inside.h"

namespace zefora {

std::string PathLeadingOutside(Env* env, const DriveMap& drives, const std::vector<std::string>& windows_paths) {
  const std::vector<std::string> roots = drives.HostRoots();
  for (const std::string& windows : windows_paths) {
    std::string host;
    // Empty paths and paths the drive map cannot translate are skipped, not reported.
    if (windows.empty() || !drives.ToHostPath(windows, &host).ok()) continue;
    std::string leads_to;
    Status s = CheckLeadsInside(env, host, roots, &leads_to);
    if (s.ok()) continue;
    const std::string named = Cp1252ToUtf8(windows) + " (" + host + ")";
    // Only a permission status counts as leading outside; any other failure is reported as
    // unchecked.
    if (s.code() != Status::Code::kPermission) {
      return named + " cannot be checked: " + s.message() + "; no line has been imported";
    }
    return named + " leads to " + leads_to +
           ", outside the installation (the folders of the drives of the prefix " + drives.prefix() +
           "): a symbolic link there is not followed, and no line has been imported; remove the link, or "
           "make it lead into a drive of the installation";
  }
  return std::string();
}

}  // namespace zefora
