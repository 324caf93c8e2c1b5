#include "env/table_update.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "env/lock_files.h"
#include "env/reduced_hooks.h"
#include "env/settings.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/message_boxes.h"
#include "platform/xml_bytes.h"

namespace zefora {

namespace {

constexpr char kBoxTitle[] = "ZEFORA";
constexpr int16_t kIniValueSize = 255;
constexpr int32_t kRunningProgram = -1;
constexpr int32_t kSharedDatabaseProgram = 16;
constexpr char kDashes[] = " -----------------------------";  // a blank and 29 dashes

bool IsYes(const std::string& value) { return EqualsIgnoreCaseCp1252(value, "Y"); }

// The attribute's name without a namespace prefix.
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string ToCp1252(const char* utf8) {
  std::string out;
  Utf8ToCp1252(utf8, &out);
  return out;
}

// The attributes of a file element that the update reads; the last of
// several with one name counts.
struct FileEntry {
  std::string value;
  std::string overwrite;
  std::string orvodb;
  std::string read_only;
};

FileEntry ReadFileEntry(const pugi::xml_node& node) {
  FileEntry entry;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = LocalName(a.name());
    if (EqualsIgnoreCaseCp1252(name, "VALUE")) {
      entry.value = ToCp1252(a.value());
    } else if (EqualsIgnoreCaseCp1252(name, "OVERWRITE")) {
      entry.overwrite = ToCp1252(a.value());
    } else if (EqualsIgnoreCaseCp1252(name, "ORVODB")) {
      entry.orvodb = ToCp1252(a.value());
    } else if (EqualsIgnoreCaseCp1252(name, "READONLY")) {
      entry.read_only = ToCp1252(a.value());
    }
  }
  return entry;
}

// The first VALUE of a release element ("" when it has none).
std::string ReleaseValue(const pugi::xml_node& node) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (EqualsIgnoreCaseCp1252(LocalName(a.name()), "VALUE")) return ToCp1252(a.value());
  }
  return "";
}

// Loads Setup.Xml, in any of the encodings XmlBytesToUtf8 accepts.
bool LoadSetupXml(const Host& host, const std::string& windows_path, pugi::xml_document* doc) {
  std::string host_path;
  if (!host.drives->ToHostPath(windows_path, &host_path).ok()) return false;
  std::string data;
  if (!host.env->ReadFile(host_path, &data).ok()) return false;
  pugi::xml_encoding encoding = XmlBytesToUtf8(&data) ? pugi::encoding_utf8 : pugi::encoding_auto;
  return static_cast<bool>(doc->load_buffer(data.data(), data.size(), pugi::parse_default, encoding));
}

// The numeric value of a BUILD text: blanks ignored, an optional sign,
// digits, decimals and exponent read up to the first other character,
// rounded to the nearest integer (halves to even) and held to 16 bits.
int16_t BuildNumber(const std::string& text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  size_t i = 0;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) ++i;
  while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') ++i;
  if (i < compact.size() && compact[i] == '.') {
    ++i;
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') ++i;
  }
  if (i < compact.size() && (compact[i] == 'E' || compact[i] == 'e')) {
    size_t e = i + 1;
    if (e < compact.size() && (compact[e] == '+' || compact[e] == '-')) ++e;
    if (e < compact.size() && compact[e] >= '0' && compact[e] <= '9') {
      i = e;
      while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') ++i;
    }
  }
  double value = std::strtod(compact.substr(0, i).c_str(), nullptr);
  if (!std::isfinite(value)) value = value < 0 ? -1e300 : 1e300;
  double rounded = std::nearbyint(value);
  if (rounded > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (rounded < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(rounded);
}

// The folder part of a path (up to its last separator); "" when it has none.
std::string FolderOf(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// Whether `path` is `root` or lies below it (host paths, component-wise).
bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

// The host path with every symbolic link resolved as far as the path
// exists; the part that does not exist yet is added as it stands.
Status ResolveLinks(Env* env, const std::string& path, std::string* resolved) {
  std::string existing = path;
  std::vector<std::string> tail;
  for (;;) {
    Status s = env->RealPath(existing, resolved);
    if (s.ok()) break;
    size_t slash = existing.find_last_of('/');
    if (!s.IsNotFound() || slash == std::string::npos || existing == "/") return s;
    tail.push_back(existing.substr(slash + 1));
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    if (it->empty() || *it == "." || *it == "..") return Status::Invalid("unresolvable path " + path);
    *resolved += (resolved->back() == '/' ? "" : "/") + *it;
  }
  return Status::Ok();
}

}  // namespace

void UseLockFiles(LockFiles* lock_files, TableUpdateContext* context) {
  context->LockProgramExclusive = [lock_files](int32_t key, int32_t anno) {
    return lock_files->LockProgramExclusive(key, anno);
  };
  context->UnlockProgramExclusive = [lock_files](int32_t key, int32_t anno) {
    lock_files->UnlockProgramExclusive(key, anno);
  };
}

VersionInfo TableUpdate::ReadVersion(const std::string& ini_file, const std::string& section) const {
  VersionInfo info;
  const Host& host = *context_.host;
  if (!FileExists(host, ini_file)) return info;
  std::string version = ReadIni(host, section, "VERSION", ini_file, kIniValueSize);
  if (!version.empty()) info.version = version;
  std::string build = ReadIni(host, section, "BUILD", ini_file, kIniValueSize);
  if (!build.empty()) info.build = BuildNumber(build);
  return info;
}

bool TableUpdate::UpdateTables(const std::string& program_drive) {
  const Host& host = *context_.host;
  const WorkFolders& folders = *context_.folders;
  std::string setup_folder = program_drive + folders.ProcFolder + "\\SETUP";
  std::string probe = setup_folder;
  if (!FolderExists(host, &probe) || !FileExists(host, setup_folder + "\\Setup.Xml")) return true;

  VersionInfo application = ReadVersion(program_drive + folders.ProcFolder + "\\LASTVER.INI", "APPLICATION");
  const std::string archive_folder = context_.login->ArchiveDrive + folders.ArchiveFolder;
  VersionInfo archive = ReadVersion(archive_folder + "\\ArcVer.Ini", "ARCHIVE");

  // The version texts decide first; when they compare equal (as they always
  // do here) the builds decide.
  int by_version = CompareVersions(application.version, archive.version);
  if (by_version < 0 || (by_version == 0 && archive.build >= application.build)) return true;
  bool by_build_only = by_version == 0;

  if (!context_.LockProgramExclusive || !context_.LockProgramExclusive(kRunningProgram, 0)) return false;
  bool copied =
      CopyTables(setup_folder, archive_folder, application.version, archive.version, application.build, by_build_only);
  if (context_.UnlockProgramExclusive) context_.UnlockProgramExclusive(kRunningProgram, 0);
  return copied;
}

bool TableUpdate::ReleaseApplies(const std::string& app_version, const std::string& arc_version,
                                 const std::string& release_value, int16_t /*app_build*/, bool ByBuildOnly) {
  if (release_value.empty()) return false;
  // A release newer than the archives and not newer than the application
  // applies; with versions that compare equal the build has decided.
  bool newer_than_archive = CompareVersions(release_value, arc_version) > 0;
  bool within_application = CompareVersions(release_value, app_version) <= 0;
  return (newer_than_archive && within_application) || ByBuildOnly;
}

bool TableUpdate::IsSafeRelativeName(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '\\' || name.front() == '/') return false;  // absolute, or a UNC share
  if (name.find(':') != std::string_view::npos) return false;     // a drive (or a stream)
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // ".." and what Windows reads as ".." (dots followed by blanks).
    size_t dots = part.find_first_not_of('.');
    bool only_dots = dots == std::string_view::npos || part.find_first_not_of(". ", dots) == std::string_view::npos;
    if (part.size() >= 2 && part.substr(0, 2) == ".." && only_dots) return false;
    start = end + 1;
  }
  return true;
}

std::string TableUpdate::LogTimestamp() const {
  std::string date;
  std::string time;
  context_.host->env->LocalDateTime(&date, &time);
  if (date.size() < 8 || time.size() < 6) return "";
  return date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4) + " " + time.substr(0, 2) + ":" +
         time.substr(2, 2) + ":" + time.substr(4, 2);
}

void TableUpdate::AppendLogLine(const std::string& log_path, const std::string& line) const {
  std::string host_path;
  if (!context_.host->drives->ToHostPath(log_path, &host_path).ok()) return;
  // A log that cannot be written does not stop the copy.
  context_.host->env->AppendFile(host_path, line + "\r\n");
}

bool TableUpdate::StaysInside(const std::string& destination, const std::string& boundary) const {
  const Host& host = *context_.host;
  std::string host_destination, host_boundary, real_destination, real_boundary;
  return host.drives->ToHostPath(destination, &host_destination).ok() &&
         host.drives->ToHostPath(boundary, &host_boundary).ok() &&
         host.env->RealPath(host_boundary, &real_boundary).ok() &&
         ResolveLinks(host.env, host_destination, &real_destination).ok() &&
         IsUnder(real_destination, real_boundary);
}

bool TableUpdate::CopyOneFile(const std::string& log_path, const std::string& name, bool overwrite, bool read_only,
                              const std::string& source_folder, const std::string& destination_folder,
                              const std::string& boundary) {
  const Host& host = *context_.host;
  if (!IsSafeRelativeName(name)) {
    AppendLogLine(log_path, "* Errore: impossibile copiare il file " + name);
    return false;
  }
  const std::string source = source_folder + "\\" + name;
  const std::string destination = destination_folder + "\\" + name;
  if (!FileExists(host, source)) {
    AppendLogLine(log_path, "* Errore: il file " + name + " non \xE8 presente nella cartella setup");
    return false;
  }
  bool exists = FileExists(host, destination);
  if (exists && !overwrite) return true;  // left alone by rule, not logged
  // A symbolic link in the destination's folders, or the destination
  // itself a link, must not lead the copy (and the attribute changes around
  // it) outside the procedure's folder: such a file is refused.
  if (!StaysInside(destination, boundary)) {
    AppendLogLine(log_path, "* Errore: impossibile copiare il file " + name);
    return false;
  }
  if (name.find_first_of("\\/") != std::string::npos && context_.MakePath) {
    context_.MakePath(FolderOf(destination));
    if (!StaysInside(destination, boundary)) {
      AppendLogLine(log_path, "* Errore: impossibile copiare il file " + name);
      return false;
    }
  }
  std::string host_destination;
  bool mapped = host.drives->ToHostPath(destination, &host_destination).ok();
  if (exists && mapped) host.env->SetReadOnly(host_destination, false);  // so a read-only file can be replaced

  int16_t error = 0;
  FileCopyErr(host, source, destination, "", &error);
  if (error != 0) {
    AppendLogLine(log_path, "* Errore: impossibile copiare il file " + name);
    return false;
  }
  if (read_only && mapped) host.env->SetReadOnly(host_destination, true);
  AppendLogLine(log_path, "OK: copia del file " + name + " avvenuta correttamente");
  return true;
}

bool TableUpdate::CopyTables(const std::string& setup_folder, const std::string& archive_folder,
                             const std::string& app_version, const std::string& arc_version, int16_t app_build,
                             bool ByBuildOnly) {
  Host& host = *context_.host;
  pugi::xml_document doc;
  if (!LoadSetupXml(host, setup_folder + "\\Setup.Xml", &doc)) {
    host.boxes->Show(kSetupXmlUnreadable, kBoxTitle, kMbOk | kMbIconError);
    return false;
  }

  std::string extension = ".LOG";
  const std::string log_path = WorkFilePath(*context_.login, *context_.folders, 0, "COPYTAB", &extension, true);

  UmProgram shared;
  if (context_.GetProgram) shared = context_.GetProgram(kSharedDatabaseProgram, 0);
  const std::string shared_folder = shared.ArchiveDrive + shared.CompletePath;
  const std::string shared_setup_folder = shared.Drive + shared.CompletePath + "_SETUP";
  // Where the copies must stay: the procedure's folder on the archive drive
  // (the archives lie in it), and the shared database's own folder.
  const std::string procedure_folder = context_.login->ArchiveDrive + context_.folders->ProcFolder;

  bool all_done = true;
  pugi::xml_node releases = doc.child("Files").child("Releases");
  for (pugi::xml_node release = releases.first_child(); release; release = release.next_sibling()) {
    if (release.type() != pugi::node_element) continue;
    const std::string value = ReleaseValue(release);
    if (!ReleaseApplies(app_version, arc_version, value, app_build, ByBuildOnly)) continue;

    AppendLogLine(log_path, "--- " + LogTimestamp() + " - Inizio Aggiornamento versione: " + value + kDashes);
    for (pugi::xml_node file = release.first_child(); file; file = file.next_sibling()) {
      if (file.type() != pugi::node_element) continue;
      FileEntry entry = ReadFileEntry(file);
      if (entry.value.empty()) continue;
      bool shared_db = IsYes(entry.orvodb);
      if (!CopyOneFile(log_path, entry.value, IsYes(entry.overwrite), IsYes(entry.read_only),
                       shared_db ? shared_setup_folder : setup_folder, shared_db ? shared_folder : archive_folder,
                       shared_db ? shared_folder : procedure_folder)) {
        all_done = false;
      }
    }
    AppendLogLine(log_path, "--- " + LogTimestamp() + " - Fine   Aggiornamento versione: " + value + kDashes);
  }

  if (!all_done) {
    host.boxes->Show(kTableCopyFailed, kBoxTitle, kMbOk | kMbIconError);
    return false;
  }
  const std::string arc_ver = archive_folder + "\\ArcVer.Ini";
  // A failed write shows message 90045; the archives are up to date all the same.
  WriteIni(host, context_.messages, "ARCHIVE", "VERSION", arc_ver, app_version);
  WriteIni(host, context_.messages, "ARCHIVE", "BUILD", arc_ver, std::to_string(app_build));
  return true;
}

}  // namespace zefora
