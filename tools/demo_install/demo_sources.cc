/*
 * Fills the host paths of the demo's parts for the tool's own folder. LocateDemoSources first
 * reads the build layout file beside the executable: ReadLayout parses it into name-to-path
 * entries, and each path is joined onto the tool's folder. When that file is not found, it builds
 * the paths from the installed tree's relative steps instead. Any other read error is returned as
 * is. Either way, each path is then resolved through RealPath where that succeeds.
 */
#include "demo_install/demo_sources.h"

#include <map>
#include <sstream>

namespace zefora::demo {
namespace {

// Everything before the last '/': "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/", and a bare
// name gives ".".
std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An absolute path stands alone, so a layout entry "/opt/x" ignores the tool's folder, while
// "../share" becomes "<folder>/../share".
std::string Join(const std::string& folder, const std::string& relative) {
  if (!relative.empty() && relative[0] == '/') return relative;
  return folder + "/" + relative;
}

// Reads "name=path" lines; blank lines and lines without '=' are ignored.
std::map<std::string, std::string> ReadLayout(const std::string& text) {
  std::map<std::string, std::string> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // emplace keeps the first line for a name, so a later duplicate is ignored; the name is taken
    // as written, blanks included.
    entries.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return entries;
}

}  // namespace

Status LocateDemoSources(Env* env, const std::string& executable, const InstalledLayout& installed,
                         DemoSources* sources) {
  const std::string here = Folder(executable);
  std::string text;
  Status s = env->ReadFile(here + "/" + kBuildLayoutFile, &text);
  if (s.ok()) {
    std::map<std::string, std::string> layout = ReadLayout(text);
    const std::pair<const char*, std::string*> parts[] = {
        {"procedure", &sources->procedure_dir},       {"samples", &sources->samples_dir},
        {"reference-db", &sources->reference_db},     {"recman-library", &sources->recman_library},
        {"usermgmt-library", &sources->usermgmt_library}, {"regcomp", &sources->regcomp_tool},
    };
    for (const auto& [name, target] : parts) {
      auto found = layout.find(name);
      if (found == layout.end()) {
        return Status::Invalid(here + "/" + kBuildLayoutFile + " does not name the " + name);
      }
      *target = Join(here, found->second);
    }
  } else if (s.IsNotFound()) {
    const std::string data = Join(here, installed.data_dir);
    const std::string components = Join(here, installed.component_dir);
    sources->procedure_dir = data + "/procedure";
    sources->samples_dir = data + "/samples";
    sources->reference_db = data + "/reference/Riferimento.sqlite";
    sources->recman_library = components + "/" + installed.recman_file;
    sources->usermgmt_library = components + "/" + installed.usermgmt_file;
    sources->regcomp_tool = here + "/zefora-regcomp";
  } else {
    return s;
  }
  // A path that does not resolve keeps its unresolved form; whether each part is there is checked
  // later by the installer.
  for (std::string* path : {&sources->procedure_dir, &sources->samples_dir, &sources->reference_db,
                            &sources->recman_library, &sources->usermgmt_library, &sources->regcomp_tool}) {
    std::string resolved;
    if (env->RealPath(*path, &resolved).ok()) *path = resolved;
  }
  return Status::Ok();
}

}  // namespace zefora::demo
