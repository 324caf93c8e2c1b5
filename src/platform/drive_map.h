// DriveMap: the suite's Windows drive letters and paths on the host.
//
// A prefix folder (ZEFORA_PREFIX, default ~/.zefora) holds dosdevices/ with
// one symbolic link per drive ("c:" -> the host folder that is drive C) and
// dosdevices/unc/<server>/<share> for UNC shares, as Wine lays it out.
//
// Windows path texts are CP1252; host paths are UTF-8. Both '\' and '/' are
// separators on input. Each component is matched exactly first and then
// without regard to case (CP1252 upper-casing); a component that does not
// exist keeps the case it was given, so new files take the caller's case.
//
// The mapping is read once: the folder of each drive and share, and the list
// of mapped roots, are kept until dosdevices/ changes (a link added, removed
// or replaced there changes the folder; one stat of it tells) or MapDrive /
// MapShare is called.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

class DriveMap {
 public:
  // `prefix` is a host folder; it need not exist yet.
  DriveMap(Env* env, std::string prefix);

  // ZEFORA_PREFIX when set and not empty, otherwise $HOME/.zefora (.zefora in
  // the working folder when HOME is not set either).
  static std::string DefaultPrefix(Env* env);

  const std::string& prefix() const { return prefix_; }

  // "C:\A\b.ini", "c:/a/B.INI", "\\server\share\x" -> host path.
  // A path that starts with one separator takes the drive of the current
  // folder; a relative path is taken from the current folder.
  // NotFound when the drive or share is not mapped; Invalid for an empty
  // text or a malformed drive part.
  Status ToHostPath(const std::string& windows_path, std::string* host_path) const;

  // Host path -> Windows path ("C:\..." or "\\server\share\..."), through the
  // drive whose root is the longest prefix of the path. NotFound when the
  // path lies outside every drive.
  Status ToWindowsPath(const std::string& host_path, std::string* windows_path) const;

  // The process's working folder as a Windows path.
  Status CurrentFolder(std::string* windows_path) const;

  // A mapped root: a drive ("C:") or a share ("\\server\share").
  struct Root {
    std::string label;      // CP1252, as it begins a Windows path
    std::string host_root;  // resolved host folder
    bool is_drive = true;
  };

  // The resolved host folders of every mapped drive and share: what the
  // installation holds (path_inside.h).
  std::vector<std::string> HostRoots() const;

  // Host folder of drive `letter` (either case); NotFound when unmapped.
  Status DriveRoot(char letter, std::string* host_root) const;

  // Makes drive `letter` point at `host_root` (creating the prefix and
  // dosdevices/ as needed, replacing an existing link). Used by the demo
  // installer and by tests.
  Status MapDrive(char letter, const std::string& host_root);
  // Makes the UNC share \\server\share point at `host_root` (through
  // dosdevices/unc/<server>/<share>), in the same way.
  Status MapShare(const std::string& server, const std::string& share, const std::string& host_root);

 private:
  // The mapping as read, and the state of dosdevices/ it was read from.
  struct Cache {
    bool valid = false;
    FileInfo devices;
    std::map<std::string, std::string> roots;     // found drive roots, by upper-cased label
    bool have_mapped_roots = false;
    std::vector<Root> mapped_roots;               // longest root first
  };
  // Forgets what was read when dosdevices/ is not as it was.
  void CheckCache() const;
  // Looks up (or reads and keeps) a root; `read` does the reading.
  Status CachedRoot(const std::string& label, const std::function<Status(std::string*)>& read,
                    std::string* host_root) const;
  const std::vector<Root>& MappedRoots() const;

  Env* env_;
  std::string prefix_;
  mutable Cache cache_;
};

}  // namespace zefora
