/*
 * Implements the settings and file helpers on top of a Host: every Windows path first goes through
 * HostPath, which asks host.drives for a host path, and a path with no mapping makes the caller
 * answer as if nothing were there. File questions then go to host.env, INI reads and writes to the
 * profile functions, and registry calls to host.registry only for the local-machine root.
 * IniTextValue scans an INI text already held in memory, and WorkFilePath only builds strings from
 * the login and folder data. No state is kept between calls.
 */
#include "env/settings.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/wildcard.h"

namespace zefora {

namespace {

// Message shown by WriteIni when a value cannot be written.
constexpr int32_t kIniWriteFailed = 90045;
// Cap on the bytes of a registry text that ReadRegistry returns.
constexpr size_t kRegistryTextLimit = 1024;

// Run-time error numbers of a failed copy.
constexpr int16_t kErrFileNotFound = 53;
// Codes FileCopyErr reports: 53 missing or non-file source, 76 unmapped path or copy not-found, 70
// busy destination, 75 any other copy failure.
constexpr int16_t kErrPermissionDenied = 70;
constexpr int16_t kErrPathFileAccess = 75;
constexpr int16_t kErrPathNotFound = 76;

// The host path of a Windows path; nullopt when it names no mapped drive.
std::optional<std::string> HostPath(const Host& host, const std::string& windows_path) {
  // A null drive map or an empty path gives no host path, which every caller treats as a missing
  // entry.
  if (host.drives == nullptr || windows_path.empty()) return std::nullopt;
  std::string host_path;
  if (!host.drives->ToHostPath(windows_path, &host_path).ok()) return std::nullopt;
  return host_path;
}

bool EntryExists(const Host& host, const std::string& windows_path, FileInfo* info) {
  std::optional<std::string> host_path = HostPath(host, windows_path);
  // Short-circuits, so GetFileInfo is called only when the path maps to a host path.
  return host_path && host.env->GetFileInfo(*host_path, info).ok();
}

// Trims spaces only, not tabs; "  a b " gives "a b", and a text of spaces alone gives an empty
// view.
std::string_view TrimBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// A directory search's match: "name.*" also finds a name without a dot.
bool MatchesSearch(std::string_view name, std::string_view pattern) {
  // A plain wildcard match is tried first; only a pattern ending in ".*" checked against a name
  // without a dot gets a second try.
  if (MatchesWildcard(name, pattern)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    // Example: "LASTVER" against "LASTVER.*" is retried against "LASTVER" and matches; "LASTVER?"
    // gets no retry.
    return MatchesWildcard(name, pattern.substr(0, pattern.size() - 2));
  }
  return false;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

// ---- INI files ----

std::string ReadIni(const Host& host, const std::string& section, const std::string& key,
                    const std::string& file, int16_t size) {
  // A zero or negative size returns before touching the file; the cast to uint32_t below would
  // otherwise turn a negative size into a huge one.
  if (size <= 0) return "";
  std::optional<std::string> host_path = HostPath(host, file);
  if (!host_path) return "";
  std::string buffer;
  // The default "" makes a missing section or key read as empty; the buffer is then cut to the
  // count n reported, so a size of 100 returns at most 99 characters.
  uint32_t n = GetPrivateProfileString(host.env, section, key, "", &buffer, static_cast<uint32_t>(size),
                                       *host_path);
  return buffer.substr(0, n);
}

bool WriteIni(const Host& host, MessageService* messages, const std::string& section,
              const std::string& key, const std::string& file, const std::string& value) {
  std::optional<std::string> host_path = HostPath(host, file);
  // An unmapped drive counts as a failed write and gets the same message as a write the profile
  // code refused.
  bool written = host_path && WritePrivateProfileString(host.env, section, key, value, *host_path);
  // With no message service a failure is silent and only the false result tells it.
  if (!written && messages != nullptr) messages->ShowMessage(kIniWriteFailed, file, key, value);
  return written;
}

bool IniTextValue(std::string_view ini_text, const std::string& section, const std::string& key,
                  std::string* value, int mode) {
  // Only mode 1 is handled; any other mode returns false with *value untouched.
  if (mode != 1) return false;
  // Section and key are upper-cased once, outside the loop. The section is compared as a whole
  // bracketed line, so "[ A ]" does not open section "A".
  const std::string section_line = "[" + UpperCp1252(section) + "]";
  const std::string wanted_key = UpperCp1252(key);
  bool in_section = false;
  size_t pos = 0;
  while (pos < ini_text.size()) {
    // Lines end with CR LF; a file edited on Linux may end them with LF
    // alone, which is taken the same way. A last line without a line end
    // counts as if it had one.
    size_t end = ini_text.find('\n', pos);
    if (end == std::string_view::npos) end = ini_text.size();
    std::string_view line = ini_text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    // Moves past the LF; when the last line had none, end equals the size and pos goes past it,
    // which ends the loop.
    pos = end + 1;

    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      // Every header line resets in_section, so a later header closes the wanted section and keys
      // after it are not found.
      in_section = UpperCp1252(line) == section_line;
      continue;
    }
    if (!in_section) continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The key part is trimmed and upper-cased, and the first matching line returns at once, so a
    // later duplicate key is never seen.
    if (UpperCp1252(TrimBlanks(line.substr(0, equals))) == wanted_key) {
      *value = std::string(TrimBlanks(line.substr(equals + 1)));
      return true;
    }
  }
  return false;
}

// ---- registry ----

std::string RegistryData::AsText() const {
  switch (kind) {
    case Kind::kText:
      return text;
    case Kind::kNumber:
      return std::to_string(number);
    case Kind::kEmpty:
      break;
  }
  // Reached only for kEmpty, which reads as "".
  return "";
}

RegistryData ReadRegistry(const Host& host, uint32_t root, const std::string& key_path,
                          const std::string& name, const std::string& /*default_value*/) {
  RegistryData data;
  // Any root other than the local machine, or a host with no registry, gives empty data rather
  // than an error.
  if (root != kHkeyLocalMachine || host.registry == nullptr) return data;
  std::optional<RegistryValue> value = host.registry->Query(key_path, name);
  if (!value) return data;
  if (value->type == RegistryValue::Type::kDword) {
    data.kind = RegistryData::Kind::kNumber;
    // The double word is read as signed: 0xFFFFFFFE becomes -2.
    data.number = static_cast<int32_t>(value->dword);
    return data;
  }
  data.kind = RegistryData::Kind::kText;
  data.text = value->text.substr(0, kRegistryTextLimit);
  // The NUL check runs after the cut to 1024 bytes, so only a NUL that survives the cut as the
  // last byte is dropped.
  if (!data.text.empty() && data.text.back() == '\0') data.text.pop_back();
  return data;
}

bool WriteRegistry(const Host& host, uint32_t root, const std::string& key_path, const std::string& name,
                   const std::string& text) {
  if (root != kHkeyLocalMachine || host.registry == nullptr) return false;
  return host.registry->SetString(key_path, name, text).ok();
}

// ---- files and folders ----

bool FileExists(const Host& host, const std::string& path) {
  // The last component is whatever follows the last '\' or '/'; wildcards count only there.
  size_t cut = path.find_last_of("\\/");
  std::string_view last = cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
  FileInfo info;
  // Without wildcards this is a plain existence test, so a folder satisfies it as well as a file.
  if (!HasWildcard(last)) return EntryExists(host, path, &info);

  // A search: list the folder and match the names.
  std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  // Wildcards in a folder part are not searched; the answer is false.
  if (HasWildcard(folder)) return false;
  std::optional<std::string> host_folder = HostPath(host, folder);
  std::vector<std::string> names;
  if (!host_folder || !host.env->ListDir(*host_folder, &names).ok()) return false;
  for (const std::string& utf8 : names) {
    std::string name;
    // Listed names come in UTF-8 and are converted to CP1252 so they can be compared with the
    // pattern's CP1252 text.
    Utf8ToCp1252(utf8, &name);
    if (MatchesSearch(name, last)) return true;
  }
  return false;
}

bool FolderExists(const Host& host, std::string* path) {
  if (path->empty()) return false;
  // Only one trailing backslash is dropped, and the caller sees its string shortened; "\" alone
  // becomes empty and answers false.
  if (path->back() == '\\') path->pop_back();
  FileInfo info;
  return !path->empty() && EntryExists(host, *path, &info);
}

int32_t FileLength(const Host& host, const std::string& path) {
  FileInfo info;
  if (!EntryExists(host, path, &info) || info.is_directory) return -1;
  // A size beyond the int32 range answers -1 rather than wrapping to a negative or wrong length.
  if (info.size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
  return static_cast<int32_t>(info.size);
}

void FileCopyErr(const Host& host, const std::string& source, const std::string& destination,
                 const std::string& /*ignored*/, int16_t* error) {
  FileInfo info;
  std::optional<std::string> from = HostPath(host, source);
  if (!from) {
    *error = kErrPathNotFound;
    return;
  }
  // A missing source and a source that is a folder both give 53, checked before the destination is
  // considered.
  if (!host.env->GetFileInfo(*from, &info).ok() || info.is_directory) {
    *error = kErrFileNotFound;
    return;
  }
  std::optional<std::string> to = HostPath(host, destination);
  if (!to) {
    *error = kErrPathNotFound;
    return;
  }
  // The copy always overwrites; an existing destination is not an error.
  Status copied = host.env->CopyFile(*from, *to, /*overwrite=*/true);
  switch (copied.code()) {
    case Status::Code::kOk:
      *error = 0;
      break;
    case Status::Code::kNotFound:
      *error = kErrPathNotFound;
      break;
    case Status::Code::kBusy:
      *error = kErrPermissionDenied;
      break;
    default:
      *error = kErrPathFileAccess;
      break;
  }
}

// ---- working files ----

std::string WorkFilePath(const LoginData& login, const WorkFolders& folders, int32_t kind,
                         const std::string& base_name, std::string* extension, bool without_user_number) {
  std::string folder = login.ArchiveDrive;
  switch (kind) {
    case 0:
      folder += folders.LogFolder;
      break;
    case 1:
      folder += folders.ElabFolder;
      break;
    case 2:
      folder += folders.TmpFolder;
      break;
    case 3:
      folder += folders.CfgFolder;
      break;
    default:
      break;
  }
  // Ensures one separator before the name: a kind with no folder gives "D:\", and an empty
  // ArchiveDrive gives a path starting with "\".
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  // The dot is added in the caller's string, so "LOG" becomes ".LOG" there too and "" becomes ".".
  if (extension->empty() || extension->front() != '.') extension->insert(0, ".");

  if (without_user_number) return folder + base_name + *extension;
  char number[16];
  int n = login.UserNumber;
  // Pads to at least three digits: 7 gives "007", 1234 gives "1234", and -5 gives "-005".
  std::snprintf(number, sizeof number, n < 0 ? "-%03d" : "%03d", n < 0 ? -n : n);
  return folder + base_name + number + *extension;
}

int16_t CurrentDriveCode(const Host& host) {
  std::string current;
  // No drive map, a failed lookup or an empty folder all answer 0.
  if (host.drives == nullptr || !host.drives->CurrentFolder(&current).ok() || current.empty()) return 0;
  // Going through unsigned char keeps a code above 127 positive instead of sign-extending it.
  return static_cast<int16_t>(static_cast<unsigned char>(current[0]));
}

bool IsBlank(std::string_view text) {
  // The set is built with an explicit length of 2 because a plain literal would end at the NUL and
  // leave only the space.
  return text.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
}

}  // namespace zefora
