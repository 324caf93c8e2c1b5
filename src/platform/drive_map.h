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
#pragma once

#include <string>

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
  Env* env_;
  std::string prefix_;
};

}  // namespace zefora
