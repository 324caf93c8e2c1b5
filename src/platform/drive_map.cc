#include "platform/drive_map.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "platform/cp1252.h"

namespace zefora {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperLetter(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The non-empty components of a path text, split at either separator.
std::vector<std::string> SplitComponents(std::string_view text, bool host) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (host ? c == '/' : IsSeparator(c)) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Drops "." and folds ".." into the component before it. A ".." with
// nothing left to fold is counted in *ups (a drive root just ignores it).
std::vector<std::string> Normalize(const std::vector<std::string>& parts, size_t* ups) {
  std::vector<std::string> out;
  *ups = 0;
  for (const std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!out.empty()) {
        out.pop_back();
      } else {
        ++*ups;
      }
      continue;
    }
    out.push_back(p);
  }
  return out;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Whether `path` is `root` or lies below it (component-wise).
bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

DriveMap::DriveMap(Env* env, std::string prefix) : env_(env), prefix_(std::move(prefix)) {}

std::string DriveMap::DefaultPrefix(Env* env) {
  std::optional<std::string> prefix = env->GetEnvVar("ZEFORA_PREFIX");
  if (prefix && !prefix->empty()) return *prefix;
  std::optional<std::string> home = env->GetEnvVar("HOME");
  if (home && !home->empty()) return JoinHost(*home, ".zefora");
  return ".zefora";
}

namespace {

// The entry of `dir` whose CP1252 name equals `name` without regard to
// case; the exact name wins, then the first in byte order.
bool FindEntryIgnoreCase(Env* env, const std::string& dir, const std::string& name, std::string* host_name) {
  std::string exact = Cp1252ToUtf8(name);
  FileInfo info;
  if (env->GetFileInfo(JoinHost(dir, exact), &info).ok()) {
    *host_name = exact;
    return true;
  }
  std::vector<std::string> entries;
  if (!env->ListDir(dir, &entries).ok()) return false;
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    std::string as_cp1252;
    if (Utf8ToCp1252(entry, &as_cp1252) && EqualsIgnoreCaseCp1252(as_cp1252, name)) {
      *host_name = entry;
      return true;
    }
  }
  return false;
}

// Walks `parts` (CP1252) down from the host folder `root`, matching each
// component without regard to case while the folders exist; the rest keep
// the case given.
std::string Descend(Env* env, std::string root, const std::vector<std::string>& parts) {
  std::string current = std::move(root);
  bool exists = true;
  for (const std::string& part : parts) {
    std::string host_name;
    if (exists && FindEntryIgnoreCase(env, current, part, &host_name)) {
      current = JoinHost(current, host_name);
    } else {
      exists = false;
      current = JoinHost(current, Cp1252ToUtf8(part));
    }
  }
  return current;
}

// The host folder of drive `letter`, read from dosdevices/.
Status ReadDriveRoot(Env* env, const std::string& prefix, char letter, std::string* host_root) {
  const std::string devices = JoinHost(prefix, "dosdevices");
  std::string link_name;
  if (!FindEntryIgnoreCase(env, devices, std::string(1, letter) + ":", &link_name)) {
    return Status::NotFound(std::string("drive ") + UpperLetter(letter) + ": is not mapped (no link " +
                            JoinHost(devices, std::string(1, static_cast<char>(std::tolower(letter))) + ":") +
                            ")");
  }
  Status s = env->RealPath(JoinHost(devices, link_name), host_root);
  if (!s.ok()) {
    return Status::NotFound(std::string("drive ") + UpperLetter(letter) + ": points to a missing folder (" +
                            s.message() + ")");
  }
  return Status::Ok();
}

}  // namespace

void DriveMap::CheckCache() const {
  FileInfo now;
  if (!env_->GetFileInfo(JoinHost(prefix_, "dosdevices"), &now).ok()) now = FileInfo();
  if (cache_.valid && now.device == cache_.devices.device && now.inode == cache_.devices.inode &&
      now.modified_ns == cache_.devices.modified_ns) {
    return;
  }
  cache_ = Cache();
  cache_.valid = true;
  cache_.devices = now;
}

Status DriveMap::CachedRoot(const std::string& label, const std::function<Status(std::string*)>& read,
                            std::string* host_root) const {
  // Only roots that were found are kept: a drive whose link or folder is
  // missing is looked for again, so that it works as soon as it is made.
  auto known = cache_.roots.find(label);
  if (known != cache_.roots.end()) {
    *host_root = known->second;
    return Status::Ok();
  }
  Status s = read(host_root);
  if (s.ok()) cache_.roots[label] = *host_root;
  return s;
}

Status DriveMap::DriveRoot(char letter, std::string* host_root) const {
  if (!IsDriveLetter(letter)) return Status::Invalid(std::string("not a drive letter: ") + letter);
  CheckCache();
  return CachedRoot(std::string(1, UpperLetter(letter)) + ":",
                    [this, letter](std::string* root) { return ReadDriveRoot(env_, prefix_, letter, root); },
                    host_root);
}

namespace {

Status ShareRoot(Env* env, const std::string& prefix, const std::string& server, const std::string& share,
                 std::string* host_root) {
  const std::string unc = JoinHost(JoinHost(prefix, "dosdevices"), "unc");
  std::string server_dir;
  std::string share_dir;
  if (!FindEntryIgnoreCase(env, unc, server, &server_dir) ||
      !FindEntryIgnoreCase(env, JoinHost(unc, server_dir), share, &share_dir)) {
    return Status::NotFound("share \\\\" + server + "\\" + share + " is not mapped (no " +
                            JoinHost(JoinHost(unc, Cp1252ToUtf8(server)), Cp1252ToUtf8(share)) + ")");
  }
  Status s = env->RealPath(JoinHost(JoinHost(unc, server_dir), share_dir), host_root);
  if (!s.ok()) {
    return Status::NotFound("share \\\\" + server + "\\" + share + " points to a missing folder (" + s.message() +
                            ")");
  }
  return Status::Ok();
}

}  // namespace

Status DriveMap::ToHostPath(const std::string& windows_path, std::string* host_path) const {
  host_path->clear();
  const std::string& w = windows_path;
  if (w.empty()) return Status::Invalid("empty path");
  if (w.find('\0') != std::string::npos) return Status::Invalid("path holds a NUL character");
  size_t ups = 0;

  // \\server\share\rest
  if (w.size() >= 2 && IsSeparator(w[0]) && IsSeparator(w[1])) {
    std::vector<std::string> parts = SplitComponents(std::string_view(w).substr(2), false);
    if (parts.size() < 2) return Status::Invalid("UNC path without server and share: " + w);
    std::string root;
    Status s = ShareRoot(env_, prefix_, parts[0], parts[1], &root);
    if (!s.ok()) return s;
    parts.erase(parts.begin(), parts.begin() + 2);
    *host_path = Descend(env_, root, Normalize(parts, &ups));
    return Status::Ok();
  }

  // X:\rest (absolute) or X:rest (from that drive's current folder).
  if (w.size() >= 2 && w[1] == ':') {
    if (!IsDriveLetter(w[0])) return Status::Invalid("malformed drive in path: " + w);
    std::string rest = w.substr(2);
    if (rest.empty() || !IsSeparator(rest[0])) {
      std::string current;
      if (CurrentFolder(&current).ok() && UpperLetter(current[0]) == UpperLetter(w[0])) {
        return ToHostPath(current + "\\" + rest, host_path);
      }
    }
    std::string root;
    Status s = DriveRoot(w[0], &root);
    if (!s.ok()) return s;
    *host_path = Descend(env_, root, Normalize(SplitComponents(rest, false), &ups));
    return Status::Ok();
  }

  // \rest: the root of the current folder's drive or share.
  if (IsSeparator(w[0])) {
    std::string current;
    Status s = CurrentFolder(&current);
    if (!s.ok()) return s;
    std::string label = current.substr(0, 2);
    if (current.compare(0, 2, "\\\\") == 0) {
      std::vector<std::string> parts = SplitComponents(std::string_view(current).substr(2), false);
      label = "\\\\" + parts[0] + "\\" + parts[1];
    }
    return ToHostPath(label + w, host_path);
  }

  // A relative path: from the current folder, through its drive when it has
  // one (so ".." stops at the drive root), else from the host folder.
  std::string current;
  if (CurrentFolder(&current).ok()) return ToHostPath(current + "\\" + w, host_path);
  std::string cwd;
  Status s = env_->GetCurrentDir(&cwd);
  if (!s.ok()) return s;
  std::vector<std::string> parts = Normalize(SplitComponents(w, false), &ups);
  for (size_t i = 0; i < ups && cwd != "/"; ++i) {
    size_t slash = cwd.find_last_of('/');
    cwd = slash == 0 ? "/" : cwd.substr(0, slash);
  }
  *host_path = Descend(env_, cwd, parts);
  return Status::Ok();
}

namespace {

using Root = DriveMap::Root;

// Every mapped drive, with its resolved host folder. Links that point
// nowhere are left out.
std::vector<Root> ReadMappedDrives(Env* env, const std::string& prefix) {
  std::vector<Root> roots;
  const std::string devices = JoinHost(prefix, "dosdevices");
  std::vector<std::string> names;
  if (env->ListDir(devices, &names).ok()) {
    for (const std::string& name : names) {
      if (name.size() != 2 || name[1] != ':' || !IsDriveLetter(name[0])) continue;
      Root root;
      if (!env->RealPath(JoinHost(devices, name), &root.host_root).ok()) continue;
      root.label = std::string(1, UpperLetter(name[0])) + ":";
      roots.push_back(std::move(root));
    }
  }
  return roots;
}

// `drives` and every mapped share, with its resolved host folder, longest
// root first. The shares live in sub-folders of dosdevices/, whose changes
// the cache does not see: they are read each time (one failed listing when
// there are none).
std::vector<Root> WithMappedShares(Env* env, const std::string& prefix, std::vector<Root> drives) {
  std::vector<Root> roots = std::move(drives);
  const std::string devices = JoinHost(prefix, "dosdevices");
  const std::string unc = JoinHost(devices, "unc");
  std::vector<std::string> servers;
  if (env->ListDir(unc, &servers).ok()) {
    for (const std::string& server : servers) {
      std::vector<std::string> shares;
      if (!env->ListDir(JoinHost(unc, server), &shares).ok()) continue;
      for (const std::string& share : shares) {
        Root root;
        root.is_drive = false;
        std::string server_cp;
        std::string share_cp;
        if (!Utf8ToCp1252(server, &server_cp) || !Utf8ToCp1252(share, &share_cp)) continue;
        if (!env->RealPath(JoinHost(JoinHost(unc, server), share), &root.host_root).ok()) continue;
        root.label = "\\\\" + server_cp + "\\" + share_cp;
        roots.push_back(std::move(root));
      }
    }
  }
  // Longest root first; among equal roots drives before shares, then by name.
  std::sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) {
    if (a.host_root.size() != b.host_root.size()) return a.host_root.size() > b.host_root.size();
    if (a.is_drive != b.is_drive) return a.is_drive;
    return a.label < b.label;
  });
  return roots;
}

// The host path with links resolved as far as it exists; the part that
// does not exist yet is added as it stands.
Status ResolveHostPath(Env* env, const std::string& path, std::string* resolved) {
  std::string existing = path;
  std::vector<std::string> tail;
  for (;;) {
    Status s = env->RealPath(existing, resolved);
    if (s.ok()) break;
    if (!s.IsNotFound() || existing == "/") return s;
    size_t slash = existing.find_last_of('/');
    tail.push_back(existing.substr(slash + 1));
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    if (it->empty() || *it == ".") continue;
    if (*it == "..") {
      size_t slash = resolved->find_last_of('/');
      *resolved = slash == 0 ? "/" : resolved->substr(0, slash);
      continue;
    }
    *resolved = JoinHost(*resolved, *it);
  }
  return Status::Ok();
}

}  // namespace

Status DriveMap::ToWindowsPath(const std::string& host_path, std::string* windows_path) const {
  windows_path->clear();
  if (host_path.empty()) return Status::Invalid("empty host path");
  std::string absolute = host_path;
  if (absolute.front() != '/') {
    std::string cwd;
    Status s = env_->GetCurrentDir(&cwd);
    if (!s.ok()) return s;
    absolute = JoinHost(cwd, absolute);
  }
  std::string resolved;
  Status s = ResolveHostPath(env_, absolute, &resolved);
  if (!s.ok()) return s;

  for (const Root& root : WithMappedShares(env_, prefix_, MappedRoots())) {
    if (!IsUnder(resolved, root.host_root)) continue;
    std::string rest = root.host_root == "/" ? resolved.substr(1) : resolved.substr(root.host_root.size());
    std::string out = root.label;
    for (const std::string& part : SplitComponents(rest, true)) {
      std::string as_cp1252;
      if (!Utf8ToCp1252(part, &as_cp1252)) {
        return Status::Invalid("host path " + resolved + " has a name that CP1252 cannot hold: " + part);
      }
      out += "\\" + as_cp1252;
    }
    if (out == root.label) out += "\\";
    *windows_path = std::move(out);
    return Status::Ok();
  }
  return Status::NotFound("host path " + resolved + " lies outside every drive of prefix " + prefix_ +
                          " (map one with a link in " + JoinHost(prefix_, "dosdevices") + ")");
}

const std::vector<DriveMap::Root>& DriveMap::MappedRoots() const {
  CheckCache();
  if (!cache_.have_mapped_roots) {
    cache_.mapped_roots = ReadMappedDrives(env_, prefix_);
    cache_.have_mapped_roots = true;
  }
  return cache_.mapped_roots;
}

std::vector<std::string> DriveMap::HostRoots() const {
  std::vector<std::string> folders;
  for (const Root& root : WithMappedShares(env_, prefix_, MappedRoots())) folders.push_back(root.host_root);
  return folders;
}

Status DriveMap::CurrentFolder(std::string* windows_path) const {
  std::string cwd;
  Status s = env_->GetCurrentDir(&cwd);
  if (!s.ok()) return s;
  s = ToWindowsPath(cwd, windows_path);
  if (s.IsNotFound()) return Status::NotFound("current folder: " + s.message());
  return s;
}

namespace {

// Points `link` at `target`, replacing a link that is there.
Status ReplaceLink(Env* env, const std::string& target, const std::string& link) {
  Status s = env->RemoveFile(link);
  if (!s.ok() && !s.IsNotFound()) return s;
  return env->CreateSymlink(target, link);
}

}  // namespace

Status DriveMap::MapDrive(char letter, const std::string& host_root) {
  if (!IsDriveLetter(letter)) return Status::Invalid(std::string("not a drive letter: ") + letter);
  const std::string devices = JoinHost(prefix_, "dosdevices");
  Status s = CreateDirs(env_, devices);
  if (!s.ok()) return s;
  // Remove a link of the other case too, so that only one stands.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  cache_ = Cache();
  s = env_->RemoveFile(JoinHost(devices, std::string(1, UpperLetter(letter)) + ":"));
  if (!s.ok() && !s.IsNotFound()) return s;
  return ReplaceLink(env_, host_root, JoinHost(devices, std::string(1, lower) + ":"));
}

Status DriveMap::MapShare(const std::string& server, const std::string& share, const std::string& host_root) {
  if (server.empty() || share.empty() || server.find_first_of("\\/") != std::string::npos ||
      share.find_first_of("\\/") != std::string::npos || server == "." || server == ".." || share == "." ||
      share == "..") {
    return Status::Invalid("malformed share name: \\\\" + server + "\\" + share);
  }
  cache_ = Cache();
  const std::string server_dir = JoinHost(JoinHost(JoinHost(prefix_, "dosdevices"), "unc"), Cp1252ToUtf8(server));
  Status s = CreateDirs(env_, server_dir);
  if (!s.ok()) return s;
  return ReplaceLink(env_, host_root, JoinHost(server_dir, Cp1252ToUtf8(share)));
}

}  // namespace zefora
