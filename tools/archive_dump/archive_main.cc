// zefora-archive: reads the archives of an installation through its
// record-manager component, as the program stores them.
//
//   zefora-archive dump   --table N [--table M ...] [--format text|hexline|hex]
//   zefora-archive export --table N [--format raw|csv|jsonl] [--agent A] [--from K] [--to K]
//                         [--output FILE] ...             (decoded_export.h)
//   zefora-archive agent  NUMBER|FISCAL-CODE              (agent_view.h)
//   zefora-archive check  [--repair]                      (key_only_check.h)
//   zefora-archive undo   RUN [--preview] [--force]       (run_undo.h)
//   zefora-archive runs                                   (the archive's history of runs)
//   zefora-archive rejects [--remove-older-than AGE]      (reject_folders.h)
//
// with the installation named by --prefix (ZEFORA_PREFIX, else ~/.zefora),
// --root, --procedure (--procedure-folder), --archive and --workspace; the
// procedure folder and the root are found when not given (FindInstallation). Exit status: 0 done,
// 1 the archives could not be read, 2 usage error, 4 check: records that
// hold only their number are left; undo: refused or not finished.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <iostream>
#include <fmt/format.h>

#include "archive_dump/agent_view.h"
#include "archive_dump/archive_reader.h"
#include "archive_dump/decoded_export.h"
#include "archive_dump/dump_format.h"
#include "archive_dump/key_only_check.h"
#include "archive_dump/reject_folders.h"
#include "archive_dump/run_undo.h"
#include "common/command_line.h"
#include "env/procedure_folder.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/translate.h"
#include "run/run_history.h"

namespace {

using zefora::ArchiveReader;
using zefora::ArchiveRecord;
using zefora::Env;
using zefora::Status;
using zefora::Tr;
using zefora::TrFormat;
using zefora::TrNoop;

// Exit statuses returned by main and the subcommand functions: 1 for unreadable archives or failed
// output writes, 2 for usage errors, 4 when check leaves records holding only their number.
constexpr int kReadFailed = 1;
constexpr int kUsage = 2;
constexpr int kKeyOnlyLeft = 4;

// Left untranslated here; main passes it through Tr when it builds the app, so the help shows the
// translated text.
constexpr const char* kDescription = TrNoop(
    "Reads the archives of a ZEFORA installation through its record-manager component and prints\n"
    "the records of a table, byte for byte, with their record positions, in key-1 order.\n"
    "Formats of dump: text (default; one line a record: table, position, length and the bytes,\n"
    "tab-separated; printable ASCII as it is, \"\\\\\" for a backslash, \"\\xHH\" for any other byte),\n"
    "hexline (the same line, the bytes as hex digits) and hex (a hex listing for reading).\n"
    "export writes the records' bytes as they are, each followed by CR LF, or with --format csv or jsonl\n"
    "every field decoded (key 1 first), optionally only one agent's records or a range of key 1.\n"
    "agent shows one agent: its fields, its status record, its income and commission records with totals.\n"
    "check lists agents and payees that hold only their number (left by a crash or a refused lock of an\n"
    "earlier version while it created them); --repair removes those that no other record refers to.\n"
    "runs lists the runs the archive number received, oldest first: one tab-separated line for each\n"
    "input file of each run (its id, status, times, input folder, the file's size, hash and counts).\n"
    "undo RUN takes back what one import run stored (--preview: only say what it would do).\n"
    "rejects lists the reject folders of the installation (ARCHIVI\\ELAB\\REJECT): run, start, state, lines of\n"
    "each reject file and of values.log, bytes; --remove-older-than AGE (30d, 12h, 45m) removes those older than\n"
    "AGE, never one whose run is unfinished (zefora --resume needs it) or that changed within AGE.\n"
    "Exit status: 0 done, 1 the archives could not be read, 2 usage error, 4 such records are left\n"
    "(undo: refused because records changed since the run, or not finished).");

// Filled from the command-line options in main. OpenReader fills root and procedure_folder on its
// own copy, and RejectFolderUses copies it with another archive number.
struct Installation {
  std::string prefix;
  std::string root;              // empty: found (FindInstallation)
  std::string procedure_folder;  // empty: found (FindInstallation)
  std::string archive = "001";
  std::string workspace = "vqstudio";
};

// A folder named on the command line (UTF-8): a host path when it begins
// with "/", otherwise a Windows path of the prefix's drives.
Status HostFolder(const zefora::DriveMap& drives, const std::string& folder, std::string* host) {
  // Both --root and --procedure go through this, so each can be given either way.
  if (!folder.empty() && folder[0] == '/') {
    *host = folder;
    return Status::Ok();
  }
  std::string windows;
  // Fails when the folder holds a character CP1252 cannot encode.
  if (!zefora::Utf8ToCp1252(folder, &windows)) return Status::Invalid(folder + ": not a CP1252 text");
  return drives.ToHostPath(windows, host);
}

// The installation root of a procedure folder (a Windows path with a
// drive), as the program takes it: the folder's first folder ("S:\NARO-STD\").
std::string RootOfProcedureFolder(const std::string& windows_folder) {
  // Needs a drive letter, a colon and a backslash, and looks for the next backslash after them.
  // For "S:\NARO-STD\PROC" the backslash at index 11 gives "S:\NARO-STD\"; "S:\NARO-STD" with no
  // second backslash, or a host path such as "/srv/x", gives empty.
  if (windows_folder.size() < 4 || windows_folder[1] != ':') return std::string();
  size_t slash = windows_folder.find('\\', 3);
  if (slash == std::string::npos) return std::string();
  return windows_folder.substr(0, slash + 1);
}

// Fills in the procedure folder and the root that the command line left
// open: the procedure folder is the current folder when it is one, else the
// only procedure folder of the installations that the prefix's registry
// names; the root is the procedure folder's first folder, or the only root
// the registry names. Answers a line that says what to pass when it cannot.
Status FindInstallation(Env* env, const zefora::DriveMap& drives, Installation* where) {
  // Appended to both failures below, so the user always learns how to name the folder.
  const char* pass = Tr("run zefora-archive in the procedure folder, or pass --procedure FOLDER");
  zefora::Registry registry(env, zefora::Registry::FileInPrefix(where->prefix));
  if (where->procedure_folder.empty()) {
    std::string here, windows;
    // The current folder wins. It is stored as its Windows path in UTF-8 when the drive map knows
    // it, else as the host path, which HostFolder later takes as it is.
    if (env->GetCurrentDir(&here).ok() && zefora::IsProcedureFolder(env, here)) {
      where->procedure_folder = drives.ToWindowsPath(here, &windows).ok() ? zefora::Cp1252ToUtf8(windows) : here;
    } else {
      // Exactly one registered procedure folder is needed: none is NotFound, several is Invalid
      // with the list.
      std::vector<std::string> known = zefora::RegisteredProcedureFolders(env, drives, registry);
      if (known.empty()) {
        return Status::NotFound(TrFormat("no procedure folder: the current folder is none and the registry of "
                                         "prefix {} names no installation that holds one; {}",
                                         where->prefix, pass));
      }
      if (known.size() > 1) {
        std::string list;
        // Joins the folders with ", ", converting each from CP1252.
        for (const std::string& k : known) list += (list.empty() ? "" : ", ") + zefora::Cp1252ToUtf8(k);
        return Status::Invalid(
            TrFormat("the installations of prefix {} hold several procedure folders ({}); {}", where->prefix, list, pass));
      }
      where->procedure_folder = zefora::Cp1252ToUtf8(known.front());
    }
  }
  if (where->root.empty()) {
    std::string windows;
    std::string folder = where->procedure_folder;
    // A host path is first mapped to its Windows form so its first folder can be taken; if mapping
    // fails, RootOfProcedureFolder gets the host path and returns empty.
    if (!folder.empty() && folder[0] == '/') {
      std::string mapped;
      if (drives.ToWindowsPath(folder, &mapped).ok()) folder = zefora::Cp1252ToUtf8(mapped);
    }
    where->root = RootOfProcedureFolder(folder);
    if (where->root.empty()) {
      std::vector<std::string> roots = zefora::RegisteredInstallRoots(registry);
      // The registry is used only when it names exactly one root; none or several ask for --root.
      if (roots.size() != 1) {
        return Status::NotFound(TrFormat("cannot tell the installation root of the procedure folder {}; pass --root "
                                         "ROOT (such as S:\\NARO-STD)",
                                         where->procedure_folder));
      }
      where->root = zefora::Cp1252ToUtf8(roots.front());
    }
  }
  return Status::Ok();
}

// Opens the reader on the installation; the reason on failure. *lock_folder
// gets the host path of the installation's lock folder (its root's
// "Utenti\Lock", which every workstation shares).
Status OpenReader(Env* env, Installation where, ArchiveReader* reader, std::string* lock_folder) {
  // `where` is a copy, so the discovered root and procedure folder never reach the caller's
  // Installation.
  zefora::FileInfo info;
  // The prefix must be an existing directory before its drive map and registry are used.
  if (!env->GetFileInfo(where.prefix, &info).ok() || !info.is_directory) {
    return Status::NotFound(TrFormat("no prefix folder {}", where.prefix));
  }
  zefora::DriveMap drives(env, where.prefix);
  Status found = FindInstallation(env, drives, &where);
  if (!found.ok()) return found;
  std::string root, procedure;
  Status s = HostFolder(drives, where.root, &root);
  if (!s.ok()) return Status::NotFound(TrFormat("installation root {}: {}", where.root, s.ToString()));
  // Trailing separators are dropped, keeping at least one character, so "S:\NARO-STD\" becomes
  // "S:\NARO-STD\Utenti\Lock" and a host root "/srv/x/" becomes "/srv/x/Utenti/Lock".
  std::string root_folder = where.root;
  while (root_folder.size() > 1 && (root_folder.back() == '\\' || root_folder.back() == '/')) root_folder.pop_back();
  s = HostFolder(drives, root_folder + (root_folder[0] == '/' ? "/Utenti/Lock" : "\\Utenti\\Lock"), lock_folder);
  if (!s.ok()) lock_folder->clear();  // only the undo needs it, and says so
  s = HostFolder(drives, where.procedure_folder, &procedure);
  if (!s.ok()) return Status::NotFound(TrFormat("procedure folder {}: {}", where.procedure_folder, s.ToString()));
  // Only the procedure folder is checked to exist here; the root is just mapped.
  if (!env->GetFileInfo(procedure, &info).ok() || !info.is_directory) {
    return Status::NotFound(TrFormat("no procedure folder {}", procedure));
  }
  // The component receives host paths for both folders, with the archive number and workspace
  // unchanged from the options.
  return reader->Open(env, where.prefix, root, procedure, where.archive, where.workspace);
}

// Writes "zefora-archive: " and the text to the error stream and returns `status`, so callers can
// return it directly.
int Fail(Env* env, int status, const std::string& text) {
  env->WriteError(fmt::format("zefora-archive: {}\n", text));
  return status;
}

// The tables must be in the catalogue; their records in key-1 order.
int ReadTables(Env* env, ArchiveReader* reader, const std::vector<int>& tables,
               const std::function<bool(int16_t, const ArchiveRecord&)>& emit) {
  // Every table is checked before any is read, so a bad number among several prints nothing. The
  // 1..999 range is checked before the int16_t cast so large numbers cannot wrap into a valid one.
  for (int table : tables) {
    if (table < 1 || table > 999 || reader->FileOf(static_cast<int16_t>(table)) == 0) {
      return Fail(env, kUsage, TrFormat("no table {} in the catalogue of the procedure", table));
    }
  }
  for (int table : tables) {
    std::vector<ArchiveRecord> records;
    // Each table is read whole into memory before its records are emitted; emit returning false (a
    // failed write) stops at once with status 1.
    Status s = reader->ReadRecords(static_cast<int16_t>(table), &records);
    if (!s.ok()) return Fail(env, kReadFailed, s.ToString());
    for (const ArchiveRecord& r : records) {
      if (!emit(static_cast<int16_t>(table), r)) return Fail(env, kReadFailed, Tr("cannot write the output"));
    }
  }
  return 0;
}

// True only when every byte reached the stream's buffer; callers that care also check fflush.
bool Write(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// The check for agents and payees that hold only their number, and its
// repair.
int RunKeyOnlyCheck(Env* env, ArchiveReader* reader, bool repair) {
  std::vector<zefora::KeyOnlyRecord> found;
  // One entry for each agent (table 1) or payee holding only its number, with how many other
  // records refer to it.
  Status s = zefora::FindKeyOnlyRecords(reader, &found);
  if (!s.ok()) return Fail(env, kReadFailed, s.ToString());
  for (const zefora::KeyOnlyRecord& k : found) {
    // TrFormatN picks the singular or plural form by count; both forms are the same English text.
    std::string refs = k.references == 0 ? Tr("nothing refers to it")
                                         : zefora::TrFormatN("{} other records refer to it: kept",
                                                             "{} other records refer to it: kept", k.references,
                                                             k.references);
    Write(stdout, (k.table == 1 ? TrFormat("agent {} (position {}) holds only its number; {}", k.number, k.position, refs)
                                : TrFormat("payee {} (position {}) holds only its number; {}", k.number, k.position,
                                           refs)) +
                      "\n");
  }
  int removed = 0;
  // Removal runs only with --repair and something found. The removed count is printed even when
  // removal stops on an error, which then goes to the error stream.
  if (repair && !found.empty()) {
    s = zefora::RemoveKeyOnlyRecords(reader, found, &removed);
    Write(stdout, zefora::TrFormatN("{} removed", "{} removed", removed, removed) + "\n");
    if (!s.ok()) env->WriteError(fmt::format("zefora-archive: {}\n", s.ToString()));
  }
  // Without --repair nothing is removed, so left is the number found; with 3 found and 2 removed,
  // 1 is left and the exit status is 4.
  int left = static_cast<int>(found.size()) - removed;
  Write(stdout, (repair ? TrFormat("{} records holding only their number left", left)
                        : TrFormat("{} records holding only their number", left)) +
                    "\n");
  std::fflush(stdout);
  return left == 0 ? 0 : kKeyOnlyLeft;
}

// The archive's history of runs (run/run_history.h): a header, then one
// tab-separated line for each present input file of each run.
int ListRuns(Env* env, ArchiveReader* reader) {
  std::vector<zefora::RunHistoryEntry> entries;
  std::vector<std::string> unreadable;
  // Parsed entries go to `entries`, those that cannot be read to `unreadable`, which are reported
  // after the listing.
  Status s = zefora::ListRunHistory(reader->component(), &entries, &unreadable);
  if (!s.ok()) return Fail(env, kReadFailed, s.ToString());
  // Empty values print as "-" so every tab-separated column holds something.
  auto text = [](const std::string& value) { return value.empty() ? std::string("-") : value; };
  std::string out =
      "run\tstatus\tfinished\tstarted\tended\tinput_folder\tfile\tsize\thash\tlines_done\timported\tskipped\t"
      "not_reached\tcompleted\tresumes\tundone\n";
  // The name of a file is chosen by its position in the run's file list.
  const char* const names[] = {"CU-ANA", "PERC-ANA", "CU-AUT", "CU-PRO"};
  for (const zefora::RunHistoryEntry& e : entries) {
    for (size_t i = 0; i < e.files.size(); ++i) {
      const zefora::RunHistoryFile& f = e.files[i];
      // Files absent from the run give no line, so a run with no present file is not listed.
      if (!f.input.present) continue;
      // The hash prints as 16 zero-padded hex digits.
      out += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{:016x}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", e.run_id, e.status,
                         e.finished ? "yes" : "no", text(e.started), text(e.ended),
                         zefora::Cp1252ToUtf8(e.input_folder), names[i], f.input.size, f.input.hash, f.lines_done,
                         f.imported, f.skipped, f.not_reached, f.completed ? "yes" : "no", e.resumes,
                         zefora::Cp1252ToUtf8(text(e.undone)));
    }
  }
  // The whole listing is built and written at once; a write or flush failure returns 1 before the
  // unreadable entries are reported.
  if (!Write(stdout, out) || std::fflush(stdout) != 0) return Fail(env, kReadFailed, Tr("cannot write the output"));
  for (const std::string& bad : unreadable) {
    env->WriteError("zefora-archive: " + TrFormat("an entry cannot be read: {}", bad) + "\n");
  }
  // Unreadable entries make the exit status 1 even though the listing was printed.
  return unreadable.empty() ? 0 : kReadFailed;
}

// What the progress records of every archive number of the procedure (the
// folders ARCHIVI/NNN, and the one opened) say of the reject folders. An
// archive whose records cannot be read is named in *unreadable.
std::vector<zefora::RejectFolderUse> RejectFolderUses(Env* env, const Installation& where, ArchiveReader* opened,
                                                      std::vector<std::string>* unreadable) {
  std::vector<zefora::RejectFolderUse> uses;
  const std::string archives = opened->procedure_folder() + "/ARCHIVI/";
  std::vector<std::string> names;
  env->ListDir(archives, &names);
  // Whether ARCHIVI/<archive>/<workspace>.sqlite exists.
  auto SqliteDataSet = [&](const std::string& archive) {
    zefora::FileInfo info;
    return env->GetFileInfo(archives + archive + "/" + where.workspace + ".sqlite", &info).ok();
  };
  bool sqlite = false;
  // Any listed entry with that file makes the installation count as SQLite, which decides whether
  // a missing data set excuses a failure.
  for (const std::string& name : names) sqlite = sqlite || SqliteDataSet(name);
  // With SQLite, an archive number without its data set (001 by default,
  // never used) holds no record to read; elsewhere a failure counts.
  auto HasDataSet = [&](const std::string& archive) { return !sqlite || SqliteDataSet(archive); };
  // Reads the progress records whose keys begin with "run-" and keeps every value that parses as a
  // reject-folder use; values that do not parse are dropped.
  auto collect = [&](const std::string& archive, ArchiveReader* reader) {
    std::vector<std::pair<std::string, std::string>> records;
    if (reader->component()->ListProgress("run-", records) != 0) {
      if (!HasDataSet(archive)) return;
      unreadable->push_back(archive + ": " + reader->component()->TextERRORSQL());
      return;
    }
    for (const auto& record : records) {
      zefora::RejectFolderUse use;
      if (zefora::ReadRejectFolderUse(record.second, &use)) uses.push_back(use);
    }
  };
  // The archive already open is read through its reader; the others each get their own reader,
  // created and destroyed in one iteration.
  collect(where.archive, opened);
  for (const std::string& name : names) {
    zefora::FileInfo info;
    // Only three-digit directory names other than the opened archive are read.
    if (name.size() != 3 || name.find_first_not_of("0123456789") != std::string::npos || name == where.archive ||
        !env->GetFileInfo(archives + name, &info).ok() || !info.is_directory) {
      continue;
    }
    // The copy still holds the command-line root and procedure folder, so OpenReader finds them
    // again as it did for the opened archive.
    Installation other = where;
    other.archive = name;
    ArchiveReader reader;
    std::string lock_folder;
    Status s = OpenReader(env, other, &reader, &lock_folder);
    if (!s.ok()) {
      // A failed open counts as unreadable unless SQLite is in use and this archive has no data
      // set.
      if (HasDataSet(name)) unreadable->push_back(name + ": " + s.ToString());
      continue;
    }
    collect(name, &reader);
  }
  return uses;
}

// The reject folders listed, or those older than `age` removed.
int RunRejects(Env* env, const Installation& where, ArchiveReader* reader, const std::string& age) {
  // Stays 0 in list mode, which an empty age selects.
  int64_t age_seconds = 0;
  if (!age.empty()) {
    Status s = zefora::ParseAge(age, &age_seconds);
    if (!s.ok()) return Fail(env, kUsage, "--remove-older-than: " + s.message());
  }
  std::vector<std::string> unreadable;
  // Gathered in both modes so the folders' runs can be told apart; each unreadable archive is
  // reported on its own line.
  std::vector<zefora::RejectFolderUse> uses = RejectFolderUses(env, where, reader, &unreadable);
  for (const std::string& bad : unreadable) {
    env->WriteError("zefora-archive: the progress records of archive " + bad + " cannot be read\n");
  }
  zefora::RejectFolders folders(env, reader->procedure_folder() + "/ARCHIVI/ELAB/REJECT", uses);
  if (age.empty()) {
    std::vector<zefora::RejectFolderInfo> found;
    Status s = folders.List(&found);
    if (!s.ok()) return Fail(env, kReadFailed, s.ToString());
    if (!Write(stdout, zefora::FormatRejectFolders(found)) || std::fflush(stdout) != 0) {
      return Fail(env, kReadFailed, "cannot write the output");
    }
    // In list mode, unreadable archives still make the status 1 after the listing is printed.
    return unreadable.empty() ? 0 : kReadFailed;
  }
  // Which runs are unfinished cannot be told: nothing is removed.
  if (!unreadable.empty()) return Fail(env, kReadFailed, "nothing was removed");
  std::string date, time;
  // The current local time in seconds is what the folders' ages are measured against.
  env->LocalDateTime(&date, &time);
  std::vector<zefora::RejectFolderInfo> removed, kept;
  // The status is checked only after the output, so folders removed before a failure are still
  // reported.
  Status s = folders.RemoveOlderThan(age_seconds, zefora::LocalTimeSeconds(date, time), &removed, &kept);
  std::string out;
  for (const zefora::RejectFolderInfo& f : removed) {
    out += fmt::format("removed {} (run {}, {} bytes)\n", f.name, f.run_id.empty() ? "-" : f.run_id, f.bytes);
  }
  for (const zefora::RejectFolderInfo& f : kept) out += fmt::format("kept {}: {}\n", f.name, f.kept_because);
  // Picks "folder" for exactly one, else "folders".
  out += fmt::format("{} reject {} removed\n", removed.size(), removed.size() == 1 ? "folder" : "folders");
  Write(stdout, out);
  std::fflush(stdout);
  if (!s.ok()) return Fail(env, kReadFailed, s.ToString());
  return 0;
}

}  // namespace

// Parses the command line, opens one reader on the installation for whichever subcommand was
// chosen, and hands it to that subcommand.
int main(int argc, char** argv) {
  Env* env = Env::Default();
  zefora::InitTranslation(env);
  CLI::App app(Tr(kDescription), "zefora-archive");
  // Exactly one subcommand must be given, so the dispatch below always finds one.
  app.require_subcommand(1);
  Installation where;
  where.prefix = zefora::DriveMap::DefaultPrefix(env);
  // The default shown in help is the value DefaultPrefix just put in where.prefix.
  app.add_option("--prefix", where.prefix, Tr("the prefix of the installation (ZEFORA_PREFIX, else ~/.zefora)"))
      ->capture_default_str();
  app.add_option("--root", where.root,
                 Tr("the installation root (a Windows path of the prefix, or a host path); default: the procedure "
                 "folder's first folder"));
  app.add_option("--procedure,--procedure-folder", where.procedure_folder,
                 Tr("the procedure folder with the catalogue (a Windows path of the prefix, or a host path); default: "
                 "the current folder when it is one, else the only one of the installations in the prefix's "
                 "registry"));
  app.add_option("--archive", where.archive, Tr("the working archive number"))->capture_default_str();
  app.add_option("--workspace", where.workspace, Tr("the database name part (PartialNameDB)"))->capture_default_str();

  std::vector<int> tables;
  std::string format_name = "text";
  CLI::App* dump = app.add_subcommand("dump", Tr("print the records of tables"));
  // Required for dump; each repetition adds one number to `tables`.
  dump->add_option("--table", tables, Tr("a table number (repeatable)"))->required();
  dump->add_option("--format", format_name, Tr("text, hexline or hex"))
      ->check(CLI::IsMember({"text", "hexline", "hex"}))
      ->capture_default_str();

  zefora::ExportRequest export_request;
  CLI::App* exporter =
      app.add_subcommand("export", Tr("write the records of tables: their bytes, or decoded as CSV or JSON lines"));
  zefora::AddExportOptions(exporter, &export_request);

  zefora::AgentViewRequest agent_request;
  CLI::App* agent = app.add_subcommand("agent", Tr("show one agent: its fields, status record, income and commissions"));
  zefora::AddAgentViewOptions(agent, &agent_request);

  bool repair = false;
  CLI::App* check = app.add_subcommand("check", Tr("list agents and payees that hold only their number"));
  check->add_flag("--repair", repair, Tr("remove those that no other record refers to"));

  zefora::UndoRequest undo_request;
  CLI::App* undo = app.add_subcommand("undo", Tr("take back what one import run stored"));
  zefora::AddUndoOptions(undo, &undo_request);
  CLI::App* runs = app.add_subcommand("runs", Tr("list the runs the archive number received, oldest first"));
  std::string reject_age;
  CLI::App* rejects = app.add_subcommand("rejects", Tr("list the reject folders of the installation, or remove old ones"));
  rejects->add_option("--remove-older-than", reject_age,
                      Tr("remove the reject folders older than this age (30d, 12h, 45m, 90s), but those of unfinished "
                         "runs and those changed within the age"));

  zefora::cli::AddVersion(app, ZEFORA_VERSION);
  // Lets the global options follow the subcommand, as in "dump --table 5 --prefix P".
  zefora::cli::AcceptOptionsAfterSubcommands(app);
  zefora::cli::TranslateHelp(app);
  // ParseCommandLine gives a status when the program must stop here, such as after help, version
  // or a parse error.
  if (auto status = zefora::cli::ParseCommandLine(app, argc, argv, std::cout, std::cerr)) return *status;

  ArchiveReader reader;
  // The reader is opened before dispatch for every subcommand; the lock folder goes straight into
  // the undo request, and the other subcommands ignore it.
  Status s = OpenReader(env, where, &reader, &undo_request.lock_folder);
  if (!s.ok()) return Fail(env, kReadFailed, s.ToString());

  if (dump->parsed()) {
    zefora::DumpFormat format = zefora::DumpFormat::kText;
    // The result is not checked because --format was already limited to the three names; kText
    // stays otherwise.
    zefora::ParseDumpFormat(format_name, &format);
    int status = ReadTables(env, &reader, tables, [format](int16_t table, const ArchiveRecord& r) {
      return Write(stdout, zefora::FormatRecord(format, table, r.position, r.bytes));
    });
    // A flush failure replaces the status only when reading succeeded, so an earlier error keeps
    // its own status.
    if (std::fflush(stdout) != 0 && status == 0) return Fail(env, kReadFailed, Tr("cannot write the output"));
    return status;
  }

  if (agent->parsed()) return zefora::RunAgentView(env, &reader, agent_request);
  if (check->parsed()) return RunKeyOnlyCheck(env, &reader, repair);
  if (undo->parsed()) return zefora::RunUndo(env, &reader, undo_request);
  if (runs->parsed()) return ListRuns(env, &reader);
  if (rejects->parsed()) return RunRejects(env, where, &reader, reject_age);
  // Export is the only subcommand left once the others have been tested, since exactly one was
  // parsed.
  return zefora::RunExport(env, &reader, export_request);
}
