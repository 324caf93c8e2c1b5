// zefora-proc-compile: turns a procedure's readable field lists into its
// binary vector tables (VET_<code>.TAB, ILI_<code>.TAB), checks them against
// the procedure's catalogue, and writes the field-code map.

#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <iostream>
#include <fmt/format.h>

#include "common/command_line.h"
#include "platform/env.h"
#include "proc_compile/catalogue_check.h"
#include "proc_compile/field_list.h"
#include "proc_compile/field_map.h"
#include "proc_compile/vector_tables.h"

namespace {

using zefora::Env;
using zefora::Status;
namespace proc = zefora::proc;

// Input faults exit with 1; main returns 2 itself for a usage error.
constexpr int kExitFault = 1;

// Writes each error as its own line on the error stream.
void ReportAll(Env* env, const std::vector<std::string>& errors) {
  for (const std::string& e : errors) env->WriteError(e + "\n");
}

// On failure, writes one message that names the path and the status. Callers then stop with
// kExitFault.
bool ReadOrReport(Env* env, const std::string& path, std::string* contents) {
  Status s = env->ReadFile(path, contents);
  if (!s.ok()) {
    env->WriteError(fmt::format("zefora-proc-compile: cannot read {}: {}\n", path, s.ToString()));
    return false;
  }
  return true;
}

// Writes through the env's WriteFileAtomic and, on failure, reports the path and the status the
// same way ReadOrReport does.
bool WriteOrReport(Env* env, const std::string& path, const std::string& contents) {
  Status s = env->WriteFileAtomic(path, contents);
  if (!s.ok()) {
    env->WriteError(fmt::format("zefora-proc-compile: cannot write {}: {}\n", path, s.ToString()));
    return false;
  }
  return true;
}

// An empty dir gives the name alone, and a trailing slash is not doubled. For example, "out" and
// "VET_CER.TAB" give "out/VET_CER.TAB".
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// paths holds the VET path and then the ILI path; main's expected(2) makes sure there are two. The
// list is printed even when reading reports faults; the errors follow it and turn the exit status
// into kExitFault.
int Dump(Env* env, const std::vector<std::string>& paths) {
  std::string vet;
  std::string ili;
  if (!ReadOrReport(env, paths[0], &vet) || !ReadOrReport(env, paths[1], &ili)) return kExitFault;
  proc::FieldList list;
  std::vector<std::string> errors;
  bool ok = proc::ReadVectorTables(vet, ili, &list, &errors);
  // The code comes from a name such as .../VET_CER.TAB.
  size_t slash = paths[0].find_last_of('/');
  std::string name = paths[0].substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.find('.');
  // For ".../VET_CER.TAB" the name is "VET_CER.TAB", dot is 7, and substr(4, 3) gives "CER". A
  // name without a dot keeps everything after "VET_". Any other name gives "DUMP", so the printed
  // list still starts with a procedure line that ParseFieldList requires.
  list.procedure = name.size() > 4 && name.compare(0, 4, "VET_") == 0 ? name.substr(4, dot - 4) : "DUMP";
  fmt::print("{}", proc::FormatFieldList(list));
  ReportAll(env, errors);
  return ok ? 0 : kExitFault;
}

// Parses without the numbering check so that out-of-order numbers are accepted. A file that fails
// to parse is reported and skipped, and the loop goes on. A read failure ends the whole run. A
// file is rewritten only when renumbering changed its text.
int Renumber(Env* env, const std::vector<std::string>& paths) {
  int result = 0;
  for (const std::string& path : paths) {
    std::string text;
    if (!ReadOrReport(env, path, &text)) return kExitFault;
    proc::FieldList list;
    std::vector<std::string> errors;
    if (!proc::ParseFieldList(path, text, &list, &errors, /*check_numbering=*/false)) {
      ReportAll(env, errors);
      result = kExitFault;
      continue;
    }
    std::string renumbered = proc::RenumberFieldList(text, list);
    if (renumbered != text && !WriteOrReport(env, path, renumbered)) result = kExitFault;
  }
  return result;
}

int Compile(Env* env, const std::vector<std::string>& paths, const std::string& out_dir,
            const std::string& catalogue_dir, const std::string& field_map) {
  std::vector<proc::FieldList> lists;
  std::vector<std::string> errors;
  for (const std::string& path : paths) {
    std::string text;
    if (!ReadOrReport(env, path, &text)) return kExitFault;
    proc::FieldList list;
    // The result is ignored on purpose: errors gather across every list, so all files are checked
    // and reported before anything is written.
    proc::ParseFieldList(path, text, &list, &errors);
    lists.push_back(std::move(list));
  }

  // Two codes that describe one table cannot both be loaded by the program.
  std::map<std::string, std::string> codes;
  // codes maps each procedure code, and owners each table number, to the first path that used it.
  // emplace keeps that first entry, and a repeat returns it for the message.
  std::map<int, std::string> owners;
  for (const proc::FieldList& list : lists) {
    auto [code, fresh_code] = codes.emplace(list.procedure, list.path);
    // An empty procedure is not reported here, because the parser has already reported the missing
    // procedure line.
    if (!fresh_code && !list.procedure.empty()) {
      errors.push_back(fmt::format("{}: procedure {} is also compiled from {}", list.path, list.procedure,
                                   code->second));
    }
    for (const proc::TableDef& t : list.tables) {
      auto [owner, fresh] = owners.emplace(t.number, list.path);
      // A repeat from the same path is skipped, because the parser already reports a table
      // described twice within one file. A table number is not allowed in two different files,
      // even under different procedure codes.
      if (!fresh && owner->second != list.path) {
        errors.push_back(fmt::format("{}:{}: table {} is also described by {}; the program refuses to load both",
                                     list.path, t.line, t.number, owner->second));
      }
    }
  }

  // The catalogue is checked only when -c is given, and lists without a procedure are skipped.
  // TAB_<code>.XML must be readable. CMB_<code>.XML is read only when GetFileInfo finds it.
  if (!catalogue_dir.empty()) {
    for (const proc::FieldList& list : lists) {
      if (list.procedure.empty()) continue;
      proc::CatalogueFiles files;
      files.tab_path = JoinPath(catalogue_dir, "TAB_" + list.procedure + ".XML");
      files.cmb_path = JoinPath(catalogue_dir, "CMB_" + list.procedure + ".XML");
      if (!ReadOrReport(env, files.tab_path, &files.tab_text)) return kExitFault;
      zefora::FileInfo info;
      files.has_cmb = env->GetFileInfo(files.cmb_path, &info).ok();
      if (files.has_cmb && !ReadOrReport(env, files.cmb_path, &files.cmb_text)) return kExitFault;
      proc::CheckAgainstCatalogue(list, files, &errors);
    }
  }

  // Any fault from parsing, from the clash checks or from the catalogue stops the run before the
  // output folder is created or any file is written.
  if (!errors.empty()) {
    ReportAll(env, errors);
    env->WriteError(fmt::format("zefora-proc-compile: {} fault(s); nothing written\n", errors.size()));
    return kExitFault;
  }

  // The output folder is created only when GetFileInfo fails on it.
  if (!out_dir.empty()) {
    zefora::FileInfo info;
    if (!env->GetFileInfo(out_dir, &info).ok()) {
      Status s = env->CreateDir(out_dir);
      if (!s.ok()) {
        env->WriteError(fmt::format("zefora-proc-compile: cannot create {}: {}\n", out_dir, s.ToString()));
        return kExitFault;
      }
    }
  }
  // Each list writes VET and then ILI. A write failure returns at once, and files already written
  // stay in place.
  for (const proc::FieldList& list : lists) {
    proc::VectorTables tables = proc::BuildVectorTables(list);
    if (!WriteOrReport(env, JoinPath(out_dir, "VET_" + list.procedure + ".TAB"), tables.vet) ||
        !WriteOrReport(env, JoinPath(out_dir, "ILI_" + list.procedure + ".TAB"), tables.ili)) {
      return kExitFault;
    }
  }
  // The field map is written last and covers all lists together.
  if (!field_map.empty() && !WriteOrReport(env, field_map, proc::BuildFieldMap(lists))) return kExitFault;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Compiles a procedure's field lists into its vector tables VET_<code>.TAB and ILI_<code>.TAB.\n"
      "Each list names its procedure code and describes, table by table, the fields in record order\n"
      "(see docs/procedure.md). Faults are reported as file:line: text, and nothing is written then.",
      "zefora-proc-compile"};
  std::vector<std::string> lists;
  std::string out_dir = ".";
  std::string catalogue_dir;
  std::string field_map;
  bool renumber = false;
  std::vector<std::string> dump;

  app.add_option("lists", lists, "field lists to compile (one per procedure code)");
  app.add_option("-o,--out-dir", out_dir, "folder for VET_<code>.TAB and ILI_<code>.TAB (default: .)");
  app.add_option("-c,--catalogue", catalogue_dir,
                 "folder with TAB_<code>.XML and CMB_<code>.XML: check record lengths and combo fields against it");
  app.add_option("-m,--field-map", field_map, "also write the field-code map (CODCAMPIIMP.XML) of all lists here");
  app.add_flag("--renumber", renumber,
               "rewrite the lists in place with field numbers and positions recomputed, and compile nothing");
  // --dump takes exactly two values, the VET path and then the ILI path.
  app.add_option("--dump", dump, "print a compiled VET_ and ILI_ pair as a field list")->expected(2);
  app.footer("Exit status: 0 done, 1 a fault in the input (reported), 2 a usage error.");
  zefora::cli::AddVersion(app, ZEFORA_VERSION);
  // A returned status means the command line has already been handled, for example help, the
  // version or a usage error, and that status is the exit code.
  if (auto status = zefora::cli::ParseCommandLine(app, argc, argv, std::cout, std::cerr)) return *status;

  Env* env = Env::Default();
  // --dump is checked first, so it wins over the given lists and over --renumber.
  if (!dump.empty()) return Dump(env, dump);
  if (lists.empty()) {
    env->WriteError("zefora-proc-compile: no field list given (see --help)\n");
    return 2;
  }
  if (renumber) return Renumber(env, lists);
  return Compile(env, lists, out_dir, catalogue_dir, field_map);
}
