/*
 * Runs the user-store administration command line. Options and subcommands are declared with CLI11
 * and bound to local variables, and the command line is parsed once. A run lambda then resolves
 * the store folder (a host folder, or a Windows path placed through the drive map) and opens or
 * creates the store. It performs the one subcommand that was parsed and prints either a one-line
 * outcome or a table. Text from the command line is converted from UTF-8 to Windows-1252 before
 * storing, and converted back for display. Failures become a message on the error stream with exit
 * status 1; parse outcomes return the parser's status.
 */
#include "users_tool.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "user_store.h"

namespace zefora {

namespace {

// CLI11 reads this variable as the fallback for --store, and the empty-folder error names it.
constexpr const char* kStoreEnvVar = "ZEFORA_USERS_STORE";

// Evaluates the expression once and returns its Status from the enclosing function on failure. The
// do/while(0) makes it a single statement, so it is safe after an unbraced if.
#define RETURN_IF_ERROR(expr)  \
  do {                          \
    Status status_ = (expr);    \
    if (!status_.ok()) return status_; \
  } while (0)

// A drive letter followed by a colon ("C:\NARO-STD", "x:") or a leading double backslash counts as
// Windows; "/tmp/store" does not and is used as a host folder.
bool LooksLikeWindowsPath(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return true;
  }
  return path.size() >= 2 && (path[0] == '\\' && path[1] == '\\');
}

// The store folder as a host path: a Windows path ("C:\NARO-STD\") goes
// through the prefix's drive table, anything else is a host folder.
Status StoreFolder(Env* env, const std::string& given, std::string* folder) {
  if (given.empty()) return Status::Invalid(std::string("no store folder: give --store or set ") + kStoreEnvVar);
  if (!LooksLikeWindowsPath(given)) {
    *folder = given;
    return Status::Ok();
  }
  // The drive table is given the Windows-1252 form of the path.
  std::string cp1252;
  Utf8ToCp1252(given, &cp1252);
  // A DriveMap over the default prefix is built for each call; only its ToHostPath is used.
  DriveMap drives(env, DriveMap::DefaultPrefix(env));
  Status s = drives.ToHostPath(cp1252, folder);
  if (!s.ok()) return Status::Invalid("cannot place " + given + " on this machine: " + s.message());
  return Status::Ok();
}

// Command-line text (UTF-8) -> stored text (CP1252).
Status ToStored(const std::string& what, const std::string& utf8, std::string* out) {
  // Fails when a character has no Windows-1252 byte. CR, LF and NUL are refused because stored
  // fields hold one line. For example, "Nicolò" becomes six bytes, the ò being a single byte.
  if (!Utf8ToCp1252(utf8, out)) {
    return Status::Invalid(what + " \"" + utf8 + "\" holds characters that Windows-1252 cannot write");
  }
  for (char c : *out) {
    if (c == '\r' || c == '\n' || c == '\0') return Status::Invalid(what + " must be one line of text");
  }
  return Status::Ok();
}

std::string Shown(const std::string& stored) { return Cp1252ToUtf8(stored); }

// Only NotFound is rewritten, into a hint naming the init command; other statuses pass through
// unchanged.
Status OpenStore(const std::string& folder, std::unique_ptr<UserStore>* store) {
  Status s = UserStore::Open(folder, store);
  if (s.IsNotFound()) {
    return Status::NotFound("there is no user store in " + folder + " (create one with: zefora-users --store " +
                            folder + " init)");
  }
  return s;
}

// Reads the access code: from a file, or from standard input ("-" or no
// file). On a terminal the code would be echoed, so the tool asks for a pipe
// or a file instead.
Status ReadAccessCode(Env* env, std::istream& in, const std::string& file, std::string* stored) {
  std::string code;
  // From a file, only the first line counts: "777777\r\n" yields "777777".
  if (!file.empty() && file != "-") {
    Status s = env->ReadFile(file, &code);
    if (!s.ok()) return Status::Invalid("cannot read the access code: " + s.message());
    size_t end = code.find_first_of("\r\n");
    if (end != std::string::npos) code.resize(end);
  } else {
    // Refuses a terminal before reading anything, so nothing is typed in the clear.
    if (env->ConsoleIsInteractive()) {
      return Status::Invalid(
          "the access code is read from standard input or --access-code-file; on a terminal it would be "
          "shown, so pipe it in or put it in a file readable only by you");
    }
    std::getline(in, code);
    // Strips a trailing CR left by CRLF input on standard input.
    if (!code.empty() && code.back() == '\r') code.pop_back();
  }
  // Checked after cutting the line ending, so a file or input holding only a newline is rejected
  // too.
  if (code.empty()) return Status::Invalid("the access code is empty");
  return ToStored("the access code", code, stored);
}

void PrintUsers(const std::vector<StoredUser>& users, std::ostream& out) {
  // The header and the rows use the same format string, so the columns line up; stored text is
  // shown as UTF-8.
  out << fmt::format("{:>6}  {:<24}  {:<12}  {}\n", "NUMBER", "NAME", "ALIAS", "ADMINISTRATOR");
  for (const StoredUser& u : users) {
    out << fmt::format("{:>6}  {:<24}  {:<12}  {}\n", u.number, Shown(u.name), Shown(u.alias),
                       u.administrator ? "yes" : "no");
  }
}

void PrintPrograms(const std::vector<StoredProgram>& programs, std::ostream& out) {
  out << fmt::format("{:<10} {:>5}  {:<24} {:<5} {:<7} {:<7} {:<28} {:<6} {:<5} {}\n", "CODE", "ID", "NAME",
                     "DRIVE", "ARCHIVE", "KEYS", "PATH", "KEY", "YEAR", "FLAG");
  for (const StoredProgram& p : programs) {
    out << fmt::format("{:<10} {:>5}  {:<24} {:<5} {:<7} {:<7} {:<28} {:<6} {:<5} {}\n", Shown(p.code), p.id,
                       Shown(p.name), Shown(p.drive), Shown(p.archive_drive), Shown(p.key_drive),
                       Shown(p.complete_path), Shown(p.key), Shown(p.year), p.flag_program);
  }
}

void PrintAttributes(const std::vector<StoredAttribute>& attributes, std::ostream& out) {
  out << fmt::format("{:<10} {:>6}  {:<20} {:<8} {}\n", "PROGRAM", "USER", "NAME", "KIND", "VALUE");
  for (const StoredAttribute& a : attributes) {
    // User number 0 marks a value shared by every user and is shown as "all"; the value column
    // shows the integer or the text by kind.
    out << fmt::format("{:<10} {:>6}  {:<20} {:<8} {}\n", Shown(a.program_code),
                       a.user_number == 0 ? std::string("all") : std::to_string(a.user_number), Shown(a.name),
                       a.value.is_integer ? "integer" : "text",
                       a.value.is_integer ? std::to_string(a.value.integer) : Shown(a.value.text));
  }
}

// The fields of a program as options, shared by "program add" and "program set".
struct ProgramOptions {
  // Two ProgramOptions exist, one for add and one for set. Each keeps its own option pointers, so
  // count() tells which options were given for its subcommand.
  std::string code;
  int32_t id = 0;
  std::string name, drive, archive_drive, key_drive, path, key, year;
  int16_t flag = 0;
  CLI::Option* id_opt = nullptr;
  // Pairs each text option with the string it fills. The order must match the fields array in
  // Apply, because the two are matched by index.
  std::vector<std::pair<CLI::Option*, std::string*>> texts;
  CLI::Option* flag_opt = nullptr;

  void AddTo(CLI::App* cmd, bool id_required) {
    cmd->add_option("code", code, "program code: procedure code and year, such as CER2023")->required();
    // Ids run from 1 to the largest int32.
    id_opt = cmd->add_option("--id", id, "number of the program")->check(CLI::Range(1, 2147483647));
    // Add needs an id; set may leave it unchanged.
    if (id_required) id_opt->required();
    texts.push_back({cmd->add_option("--name", name, "display name"), &name});
    texts.push_back({cmd->add_option("--drive", drive, "drive the program is installed on, such as C:"), &drive});
    texts.push_back({cmd->add_option("--archive-drive", archive_drive, "drive of the archives"), &archive_drive});
    texts.push_back({cmd->add_option("--key-drive", key_drive, "drive of the keys"), &key_drive});
    texts.push_back(
        {cmd->add_option("--path", path, "folder of the program's data without drive, such as \\NARO-STD\\CER2023"),
         &path});
    texts.push_back({cmd->add_option("--key", key, "text naming the program, such as CER"), &key});
    texts.push_back({cmd->add_option("--year", year, "text naming its year, such as 2023"), &year});
    flag_opt = cmd->add_option("--flag", flag, "program flag (FlagProgram)");
  }

  // Fills `p` from the options given (all of them for a new program).
  Status Apply(StoredProgram* p) const {
    RETURN_IF_ERROR(ToStored("the program code", code, &p->code));
    if (id_opt->count() > 0) p->id = id;
    if (flag_opt->count() > 0) p->flag_program = flag;
    // Same order as the texts vector: name, drive, archive drive, key drive, path, key, year.
    std::string* fields[] = {&p->name, &p->drive, &p->archive_drive, &p->key_drive,
                             &p->complete_path, &p->key, &p->year};
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].first->count() > 0) RETURN_IF_ERROR(ToStored(texts[i].first->get_name(), *texts[i].second, fields[i]));
    }
    return Status::Ok();
  }
};

}  // namespace

// Several variables (user_number, program_code, grant_users, code_file, attr_user) are bound by
// more than one subcommand. This works because exactly one leaf subcommand is parsed per run.
int UsersToolMain(int argc, const char* const* argv, Env* env, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  CLI::App app{
      "zefora-users: sets up the users, programs and program attributes that ZEFORA logs in with.\n"
      "The store is the file " +
      std::string(UserStore::kFileName) +
      " in the user-data folder (the drive of DbUtenti in DrvUte.ini, or of ArchiviUNC in drvArc.ini,\n"
      "followed by the installation root, such as C:\\NARO-STD\\)."};
  app.name("zefora-users");
  // Exactly one top-level subcommand is required; each group below also requires one of its own.
  app.require_subcommand(1);

  std::string store_given;
  app.add_option("-s,--store", store_given,
                 "user-data folder: a host folder, or a Windows path such as C:\\NARO-STD\\ placed through the "
                 "prefix's drives")
      ->envname(kStoreEnvVar);

  std::string code_file;
  auto* init = app.add_subcommand("init", "create a new, empty store with the installation's access code");
  init->add_option("--access-code-file", code_file,
                   "file whose first line is the access code ('-' or none: standard input)");
  auto* access = app.add_subcommand("access-code", "replace the installation's access code");
  access->add_option("--access-code-file", code_file,
                     "file whose first line is the new access code ('-' or none: standard input)");

  auto* user = app.add_subcommand("user", "add, change, remove and list users");
  user->require_subcommand(1);
  int32_t user_number = 0;
  std::string user_name, user_alias, admin_answer;
  bool admin_flag = false;
  auto* user_add = user->add_subcommand("add", "add a user");
  // Only add checks the 1–32767 range; set and remove take the number as given and leave the check
  // to the store lookup.
  user_add->add_option("number", user_number, "user number (1 or more)")->required()->check(CLI::Range(1, 32767));
  user_add->add_option("name", user_name, "user name")->required();
  user_add->add_option("--alias", user_alias, "alias (stamped on imported records)");
  user_add->add_flag("--admin", admin_flag, "the user is an administrator (may run every program)");
  auto* user_set = user->add_subcommand("set", "change a user");
  user_set->add_option("number", user_number, "user number")->required();
  auto* set_name = user_set->add_option("--name", user_name, "new name");
  auto* set_alias = user_set->add_option("--alias", user_alias, "new alias");
  // Set takes yes or no instead of a flag, so an administrator can also be cleared.
  auto* set_admin =
      user_set->add_option("--admin", admin_answer, "yes or no")->check(CLI::IsMember({"yes", "no"}));
  auto* user_remove = user->add_subcommand("remove", "remove a user with their grants and attributes");
  user_remove->add_option("number", user_number, "user number")->required();
  auto* user_list = user->add_subcommand("list", "list the users");

  auto* program = app.add_subcommand("program", "add, change, remove, grant and list programs");
  program->require_subcommand(1);
  ProgramOptions add_opts, set_opts;
  auto* program_add = program->add_subcommand("add", "add a program");
  add_opts.AddTo(program_add, true);
  auto* program_set = program->add_subcommand("set", "change the fields given of a program");
  set_opts.AddTo(program_set, false);
  std::string program_code;
  auto* program_remove = program->add_subcommand("remove", "remove a program with its grants and attributes");
  program_remove->add_option("code", program_code, "program code")->required();
  // Grant and revoke share the code and the list of users; the branch below tells them apart by
  // parsed().
  std::vector<int32_t> grant_users;
  auto* program_grant = program->add_subcommand("grant", "let users run a program");
  program_grant->add_option("code", program_code, "program code")->required();
  program_grant->add_option("users", grant_users, "user numbers")->required();
  auto* program_revoke = program->add_subcommand("revoke", "stop users from running a program");
  program_revoke->add_option("code", program_code, "program code")->required();
  program_revoke->add_option("users", grant_users, "user numbers")->required();
  int32_t list_user = 0;
  auto* program_list = program->add_subcommand("list", "list the programs");
  auto* list_user_opt = program_list->add_option("--user", list_user, "only those this user may run");

  auto* attr = app.add_subcommand("attr", "set, remove and list program attributes");
  attr->require_subcommand(1);
  std::string attr_name, attr_value;
  int32_t attr_user = 0;
  bool attr_integer = false;
  auto* attr_set = attr->add_subcommand("set", "store an attribute of a program");
  attr_set->add_option("code", program_code, "program code")->required();
  attr_set->add_option("name", attr_name, "attribute name, such as FileLav")->required();
  attr_set->add_option("value", attr_value, "value")->required();
  attr_set->add_option("--user", attr_user, "user the value is for (default: every user)");
  attr_set->add_flag("--integer", attr_integer, "store the value as a 16-bit integer");
  auto* attr_remove = attr->add_subcommand("remove", "remove an attribute");
  attr_remove->add_option("code", program_code, "program code")->required();
  attr_remove->add_option("name", attr_name, "attribute name")->required();
  attr_remove->add_option("--user", attr_user, "user the value is for (default: every user)");
  auto* attr_list = attr->add_subcommand("list", "list the attributes");
  attr_list->add_option("code", program_code, "only those of this program");

  cli::AddVersion(app, ZEFORA_VERSION);
  cli::AcceptOptionsAfterSubcommands(app);
  // When parsing yields a status (help, version or a usage error), it is returned at once and
  // nothing touches the store.
  if (auto status = cli::ParseCommandLine(app, argc, argv, out, err)) return *status;

  // Carries out the command parsed; its outcome is one line on standard
  // output, or the failure's on standard error.
  auto run = [&]() -> Status {
    std::string folder;
    RETURN_IF_ERROR(StoreFolder(env, store_given, &folder));
    // Init needs the folder to exist as a directory, and does not open any store first. It reads
    // the code and lets UserStore::Create make the store; the test expects Create to fail when a
    // store already exists.
    if (init->parsed()) {
      FileInfo info;
      if (!env->GetFileInfo(folder, &info).ok() || !info.is_directory) {
        return Status::NotFound("the user-data folder " + folder + " does not exist");
      }
      std::string code;
      RETURN_IF_ERROR(ReadAccessCode(env, in, code_file, &code));
      std::unique_ptr<UserStore> store;
      RETURN_IF_ERROR(UserStore::Create(folder, code, &store));
      out << "created the user store " << UserStore::PathIn(folder) << "\n";
      return Status::Ok();
    }

    // Every subcommand other than init needs an existing store.
    std::unique_ptr<UserStore> store;
    RETURN_IF_ERROR(OpenStore(folder, &store));
    if (access->parsed()) {
      std::string code;
      RETURN_IF_ERROR(ReadAccessCode(env, in, code_file, &code));
      RETURN_IF_ERROR(store->SetAccessCode(code));
      out << "the access code was replaced\n";
    } else if (user_add->parsed()) {
      // The fields are number, name, alias, administrator, in that order; name and alias are
      // converted right after.
      StoredUser u{user_number, "", "", admin_flag};
      RETURN_IF_ERROR(ToStored("the name", user_name, &u.name));
      RETURN_IF_ERROR(ToStored("the alias", user_alias, &u.alias));
      // Checked after conversion, so an empty name is refused; an empty alias is allowed.
      if (u.name.empty()) return Status::Invalid("the user name is empty");
      RETURN_IF_ERROR(store->AddUser(u));
      out << "added user " << user_number << "\n";
    } else if (user_set->parsed()) {
      // Read, change only the options given, and write the whole user back.
      std::optional<StoredUser> u;
      RETURN_IF_ERROR(store->FindUser(user_number, &u));
      if (!u) return Status::NotFound("there is no user " + std::to_string(user_number));
      if (set_name->count() > 0) RETURN_IF_ERROR(ToStored("the name", user_name, &u->name));
      if (set_alias->count() > 0) RETURN_IF_ERROR(ToStored("the alias", user_alias, &u->alias));
      if (set_admin->count() > 0) u->administrator = admin_answer == "yes";
      RETURN_IF_ERROR(store->UpdateUser(*u));
      out << "changed user " << user_number << "\n";
    } else if (user_remove->parsed()) {
      RETURN_IF_ERROR(store->RemoveUser(user_number));
      out << "removed user " << user_number << "\n";
    } else if (user_list->parsed()) {
      std::vector<StoredUser> users;
      RETURN_IF_ERROR(store->ListUsers(&users));
      PrintUsers(users, out);
    } else if (program_add->parsed()) {
      StoredProgram p;
      RETURN_IF_ERROR(add_opts.Apply(&p));
      RETURN_IF_ERROR(store->AddProgram(p));
      out << "added program " << Shown(p.code) << "\n";
    } else if (program_set->parsed()) {
      std::string code;
      RETURN_IF_ERROR(ToStored("the program code", set_opts.code, &code));
      std::optional<StoredProgram> p;
      RETURN_IF_ERROR(store->FindProgram(code, &p));
      if (!p) return Status::NotFound("there is no program " + set_opts.code);
      // Apply rewrites p->code from the argument, so the stored spelling is restored before
      // UpdateProgram uses it.
      std::string stored_code = p->code;
      RETURN_IF_ERROR(set_opts.Apply(&*p));
      p->code = stored_code;
      RETURN_IF_ERROR(store->UpdateProgram(*p));
      out << "changed program " << Shown(p->code) << "\n";
    } else if (program_remove->parsed()) {
      std::string code;
      RETURN_IF_ERROR(ToStored("the program code", program_code, &code));
      RETURN_IF_ERROR(store->RemoveProgram(code));
      out << "removed program " << program_code << "\n";
    } else if (program_grant->parsed() || program_revoke->parsed()) {
      std::string code;
      RETURN_IF_ERROR(ToStored("the program code", program_code, &code));
      // Users are processed in the order given. The loop stops at the first failure, and grants or
      // revokes already done stay done.
      for (int32_t n : grant_users) {
        RETURN_IF_ERROR(program_grant->parsed() ? store->GrantProgram(n, code) : store->RevokeProgram(n, code));
      }
      out << (program_grant->parsed() ? "granted " : "revoked ") << program_code << "\n";
    } else if (program_list->parsed()) {
      std::vector<StoredProgram> programs;
      // With --user, only the programs that user may run are listed; otherwise all programs.
      RETURN_IF_ERROR(list_user_opt->count() > 0 ? store->ProgramsOfUser(list_user, &programs)
                                                 : store->ListPrograms(&programs));
      PrintPrograms(programs, out);
    } else if (attr_set->parsed()) {
      StoredValue v;
      if (attr_integer) {
        // from_chars parses into int, and the range is checked afterwards. "12" gives 12. "40000"
        // is out of range. "abc" sets an error. "12x" leaves ptr short of end. The empty string is
        // rejected explicitly.
        int value = 0;
        const char* end = attr_value.data() + attr_value.size();
        auto [ptr, ec] = std::from_chars(attr_value.data(), end, value);
        if (attr_value.empty() || ec != std::errc() || ptr != end || value < -32768 || value > 32767) {
          return Status::Invalid("\"" + attr_value + "\" is not a 16-bit integer");
        }
        v.is_integer = true;
        v.integer = static_cast<int16_t>(value);
      } else {
        RETURN_IF_ERROR(ToStored("the value", attr_value, &v.text));
      }
      std::string code, name;
      RETURN_IF_ERROR(ToStored("the program code", program_code, &code));
      RETURN_IF_ERROR(ToStored("the attribute name", attr_name, &name));
      // attr_user stays 0 without --user, which stores the value for every user.
      RETURN_IF_ERROR(store->SetAttribute(code, attr_user, name, v));
      out << "stored " << attr_name << " of " << program_code << "\n";
    } else if (attr_remove->parsed()) {
      std::string code, name;
      RETURN_IF_ERROR(ToStored("the program code", program_code, &code));
      RETURN_IF_ERROR(ToStored("the attribute name", attr_name, &name));
      RETURN_IF_ERROR(store->RemoveAttribute(code, attr_user, name));
      out << "removed " << attr_name << " of " << program_code << "\n";
    } else if (attr_list->parsed()) {
      std::string code;
      // program_code stays empty when list gets no code; it is converted and passed as given.
      RETURN_IF_ERROR(ToStored("the program code", program_code, &code));
      std::vector<StoredAttribute> attributes;
      RETURN_IF_ERROR(store->ListAttributes(code, &attributes));
      PrintAttributes(attributes, out);
    }
    return Status::Ok();
  };

  // Exit status 0 on success; on failure, 1 with the message on the error stream.
  Status s = run();
  if (s.ok()) return 0;
  err << "zefora-users: " << s.message() << "\n";
  return 1;
}

}  // namespace zefora
