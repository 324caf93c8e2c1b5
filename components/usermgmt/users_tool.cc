#include "users_tool.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "user_store.h"

namespace zefora {

namespace {

constexpr const char* kStoreEnvVar = "ZEFORA_USERS_STORE";

// A failure worth one line on standard error and exit status 1.
struct ToolError {
  std::string text;
};

bool LooksLikeWindowsPath(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return true;
  }
  return path.size() >= 2 && (path[0] == '\\' && path[1] == '\\');
}

// The store folder as a host path: a Windows path ("C:\NARO-STD\") goes
// through the prefix's drive table, anything else is a host folder.
std::string StoreFolder(Env* env, const std::string& given) {
  if (given.empty()) {
    throw ToolError{std::string("no store folder: give --store or set ") + kStoreEnvVar};
  }
  if (!LooksLikeWindowsPath(given)) return given;
  std::string cp1252;
  Utf8ToCp1252(given, &cp1252);
  DriveMap drives(env, DriveMap::DefaultPrefix(env));
  std::string host;
  Status s = drives.ToHostPath(cp1252, &host);
  if (!s.ok()) throw ToolError{"cannot place " + given + " on this machine: " + s.message()};
  return host;
}

// Command-line text (UTF-8) -> stored text (CP1252).
std::string ToStored(const std::string& what, const std::string& utf8) {
  std::string out;
  if (!Utf8ToCp1252(utf8, &out)) {
    throw ToolError{what + " \"" + utf8 + "\" holds characters that Windows-1252 cannot write"};
  }
  for (char c : out) {
    if (c == '\r' || c == '\n' || c == '\0') throw ToolError{what + " must be one line of text"};
  }
  return out;
}

std::string Shown(const std::string& stored) { return Cp1252ToUtf8(stored); }

void Check(const Status& s) {
  if (!s.ok()) throw ToolError{s.message()};
}

std::unique_ptr<UserStore> OpenStore(const std::string& folder) {
  std::unique_ptr<UserStore> store;
  Status s = UserStore::Open(folder, &store);
  if (s.IsNotFound()) {
    throw ToolError{"there is no user store in " + folder + " (create one with: zefora-users --store " + folder +
                    " init)"};
  }
  Check(s);
  return store;
}

// Reads the access code: from a file, or from standard input ("-" or no
// file). On a terminal the code would be echoed, so the tool asks for a pipe
// or a file instead.
std::string ReadAccessCode(Env* env, std::istream& in, const std::string& file) {
  std::string code;
  if (!file.empty() && file != "-") {
    Status s = env->ReadFile(file, &code);
    if (!s.ok()) throw ToolError{"cannot read the access code: " + s.message()};
    size_t end = code.find_first_of("\r\n");
    if (end != std::string::npos) code.resize(end);
  } else {
    if (env->ConsoleIsInteractive()) {
      throw ToolError{
          "the access code is read from standard input or --access-code-file; on a terminal it would be "
          "shown, so pipe it in or put it in a file readable only by you"};
    }
    std::getline(in, code);
    if (!code.empty() && code.back() == '\r') code.pop_back();
  }
  if (code.empty()) throw ToolError{"the access code is empty"};
  return ToStored("the access code", code);
}

void PrintUsers(const std::vector<StoredUser>& users, std::ostream& out) {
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
    out << fmt::format("{:<10} {:>6}  {:<20} {:<8} {}\n", Shown(a.program_code),
                       a.user_number == 0 ? std::string("all") : std::to_string(a.user_number), Shown(a.name),
                       a.value.is_integer ? "integer" : "text",
                       a.value.is_integer ? std::to_string(a.value.integer) : Shown(a.value.text));
  }
}

// The fields of a program as options, shared by "program add" and "program set".
struct ProgramOptions {
  std::string code;
  int32_t id = 0;
  std::string name, drive, archive_drive, key_drive, path, key, year;
  int16_t flag = 0;
  CLI::Option* id_opt = nullptr;
  std::vector<std::pair<CLI::Option*, std::string*>> texts;
  CLI::Option* flag_opt = nullptr;

  void AddTo(CLI::App* cmd, bool id_required) {
    cmd->add_option("code", code, "program code: procedure code and year, such as CER2023")->required();
    id_opt = cmd->add_option("--id", id, "number of the program")->check(CLI::Range(1, 2147483647));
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
  void Apply(StoredProgram* p) const {
    p->code = ToStored("the program code", code);
    if (id_opt->count() > 0) p->id = id;
    if (flag_opt->count() > 0) p->flag_program = flag;
    if (texts[0].first->count() > 0) p->name = ToStored("the name", name);
    if (texts[1].first->count() > 0) p->drive = ToStored("the drive", drive);
    if (texts[2].first->count() > 0) p->archive_drive = ToStored("the archive drive", archive_drive);
    if (texts[3].first->count() > 0) p->key_drive = ToStored("the key drive", key_drive);
    if (texts[4].first->count() > 0) p->complete_path = ToStored("the path", path);
    if (texts[5].first->count() > 0) p->key = ToStored("the key", key);
    if (texts[6].first->count() > 0) p->year = ToStored("the year", year);
  }
};

}  // namespace

int UsersToolMain(int argc, const char* const* argv, Env* env, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  CLI::App app{
      "zefora-users: sets up the users, programs and program attributes that ZEFORA logs in with.\n"
      "The store is the file " +
      std::string(UserStore::kFileName) +
      " in the user-data folder (the drive of DbUtenti in DrvUte.ini, or of ArchiviUNC in drvArc.ini,\n"
      "followed by the installation root, such as C:\\NARO-STD\\)."};
  app.name("zefora-users");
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
  user_add->add_option("number", user_number, "user number (1 or more)")->required()->check(CLI::Range(1, 32767));
  user_add->add_option("name", user_name, "user name")->required();
  user_add->add_option("--alias", user_alias, "alias (stamped on imported records)");
  user_add->add_flag("--admin", admin_flag, "the user is an administrator (may run every program)");
  auto* user_set = user->add_subcommand("set", "change a user");
  user_set->add_option("number", user_number, "user number")->required();
  auto* set_name = user_set->add_option("--name", user_name, "new name");
  auto* set_alias = user_set->add_option("--alias", user_alias, "new alias");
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? 0 : 2;
  }

  try {
    std::string folder = StoreFolder(env, store_given);
    if (init->parsed()) {
      FileInfo info;
      if (!env->GetFileInfo(folder, &info).ok() || !info.is_directory) {
        throw ToolError{"the user-data folder " + folder + " does not exist"};
      }
      std::string code = ReadAccessCode(env, in, code_file);
      std::unique_ptr<UserStore> store;
      Check(UserStore::Create(folder, code, &store));
      out << "created the user store " << UserStore::PathIn(folder) << "\n";
      return 0;
    }

    std::unique_ptr<UserStore> store = OpenStore(folder);
    if (access->parsed()) {
      Check(store->SetAccessCode(ReadAccessCode(env, in, code_file)));
      out << "the access code was replaced\n";
    } else if (user_add->parsed()) {
      StoredUser u{user_number, ToStored("the name", user_name), ToStored("the alias", user_alias), admin_flag};
      if (u.name.empty()) throw ToolError{"the user name is empty"};
      Check(store->AddUser(u));
      out << "added user " << user_number << "\n";
    } else if (user_set->parsed()) {
      std::optional<StoredUser> u;
      Check(store->FindUser(user_number, &u));
      if (!u) throw ToolError{"there is no user " + std::to_string(user_number)};
      if (set_name->count() > 0) u->name = ToStored("the name", user_name);
      if (set_alias->count() > 0) u->alias = ToStored("the alias", user_alias);
      if (set_admin->count() > 0) u->administrator = admin_answer == "yes";
      Check(store->UpdateUser(*u));
      out << "changed user " << user_number << "\n";
    } else if (user_remove->parsed()) {
      Check(store->RemoveUser(user_number));
      out << "removed user " << user_number << "\n";
    } else if (user_list->parsed()) {
      std::vector<StoredUser> users;
      Check(store->ListUsers(&users));
      PrintUsers(users, out);
    } else if (program_add->parsed()) {
      StoredProgram p;
      add_opts.Apply(&p);
      Check(store->AddProgram(p));
      out << "added program " << Shown(p.code) << "\n";
    } else if (program_set->parsed()) {
      std::optional<StoredProgram> p;
      Check(store->FindProgram(ToStored("the program code", set_opts.code), &p));
      if (!p) throw ToolError{"there is no program " + set_opts.code};
      std::string stored_code = p->code;
      set_opts.Apply(&*p);
      p->code = stored_code;
      Check(store->UpdateProgram(*p));
      out << "changed program " << Shown(p->code) << "\n";
    } else if (program_remove->parsed()) {
      Check(store->RemoveProgram(ToStored("the program code", program_code)));
      out << "removed program " << program_code << "\n";
    } else if (program_grant->parsed() || program_revoke->parsed()) {
      std::string code = ToStored("the program code", program_code);
      for (int32_t n : grant_users) {
        Check(program_grant->parsed() ? store->GrantProgram(n, code) : store->RevokeProgram(n, code));
      }
      out << (program_grant->parsed() ? "granted " : "revoked ") << program_code << "\n";
    } else if (program_list->parsed()) {
      std::vector<StoredProgram> programs;
      Check(list_user_opt->count() > 0 ? store->ProgramsOfUser(list_user, &programs)
                                       : store->ListPrograms(&programs));
      PrintPrograms(programs, out);
    } else if (attr_set->parsed()) {
      StoredValue v;
      if (attr_integer) {
        size_t used = 0;
        int value = 0;
        try {
          value = std::stoi(attr_value, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used != attr_value.size() || value < -32768 || value > 32767) {
          throw ToolError{"\"" + attr_value + "\" is not a 16-bit integer"};
        }
        v.is_integer = true;
        v.integer = static_cast<int16_t>(value);
      } else {
        v.text = ToStored("the value", attr_value);
      }
      Check(store->SetAttribute(ToStored("the program code", program_code), attr_user,
                                ToStored("the attribute name", attr_name), v));
      out << "stored " << attr_name << " of " << program_code << "\n";
    } else if (attr_remove->parsed()) {
      Check(store->RemoveAttribute(ToStored("the program code", program_code), attr_user,
                                   ToStored("the attribute name", attr_name)));
      out << "removed " << attr_name << " of " << program_code << "\n";
    } else if (attr_list->parsed()) {
      std::vector<StoredAttribute> attributes;
      Check(store->ListAttributes(ToStored("the program code", program_code), &attributes));
      PrintAttributes(attributes, out);
    }
    return 0;
  } catch (const ToolError& e) {
    err << "zefora-users: " << e.text << "\n";
    return 1;
  }
}

}  // namespace zefora
