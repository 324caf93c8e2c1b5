#include "run/run_context.h"

#include "keys/debug_messages.h"
#include "keys/lock_wiring.h"
#include "keys/search_fields_wiring.h"
#include "run/init_cls_aree.h"
#include "platform/cp1252.h"

namespace zefora {
namespace {

Env* EnvOf(const RunOptions& options) { return options.env != nullptr ? options.env : Env::Default(); }

std::string PrefixOf(const RunOptions& options) {
  return options.prefix.empty() ? DriveMap::DefaultPrefix(EnvOf(options)) : options.prefix;
}

// The program key of the SQL access object that the record manager's
// set-up makes when it asks for the database naming: the suite's studio.
constexpr int32_t kStudioProgram = 26;
// The suite's shared database program.
constexpr int32_t kSharedDatabaseProgram = 16;

}  // namespace

int ProgressClearingBoxes::Show(const std::string& text, const std::string& title, int style) {
  progress_->ClearLine();
  if (BeforeWaiting && target_->WaitsForAnswer()) BeforeWaiting();
  int answer = target_->Show(text, title, style);
  static const char* const kAnswers[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
  const char* word = answer >= 1 && answer <= 7 ? kAnswers[answer] : "?";
  log_->Write("message: " + Cp1252ToUtf8(text) + " -> " + word);
  if ((style & 0x70) == kMbIconError) last_error_ = text;
  return answer;
}

RunContext::RunContext(RunOptions run_options)
    : options(std::move(run_options)),
      env(EnvOf(options)),
      drives(env, PrefixOf(options)),
      registry(env, Registry::FileInPrefix(drives.prefix())),
      progress(env),
      log(env),
      console_boxes(options.boxes == nullptr ? std::make_unique<ConsoleMessageBoxes>(env) : nullptr),
      boxes(options.boxes != nullptr ? options.boxes : console_boxes.get(), &progress, &log),
      host{env, &drives, &registry, &boxes},
      messages(&host, &program_exit),
      user_management(&host, &login, &program_exit),
      lock_files(&user_management),
      profiling(&host, &login, &user_management),
      shared_components(&host, &messages, &user_management),
      catalogue(&host, &messages, &program_exit),
      vectors(&host, &program_exit, &current),
      combo(&catalogue, &messages,
            [this] { return DebugMessagesOn(host, [this] { return user_management.GetRootFolder(); }); }),
      record_areas(&area_set, &catalogue, &vectors, &current, &messages, &keys),
      keys(&catalogue, &record_areas, &current),
      paths(&host, &messages, &login, &folders),
      db_sql(DbSqlComponentContext{&host, &login, &folders, &current, &access_state, &paths, "IMP"}),
      access(RecordAccessServices{&host, &messages, &catalogue, &vectors, &record_areas, &current, &folders,
                                  &access_state, &db_sql, &paths}),
      locks(KeysServicesOfRun()),
      save(KeysServicesOfRun(), &locks),
      buffers(KeysServicesOfRun(), &save),
      settings(&user_management, &login, &folders, &access),
      rejects(env) {
  WireHooks();
}

RunContext::~RunContext() = default;

KeysServices RunContext::KeysServicesOfRun() {
  return KeysServices{&catalogue, &area_set, &record_areas, &current, &access,
                      &keys,      form.MyForm(), &messages,  &program_exit};
}

ClsAccessoAdo* RunContext::NewAccessoAdo(int32_t program_key, int32_t proc_anno) {
  accesso_ado_ = std::make_unique<ClsAccessoAdo>(&sql_context);
  accesso_ado_->SetApplication(program_key, proc_anno);
  import.sql = accesso_ado_.get();
  return accesso_ado_.get();
}

void RunContext::WireHooks() {
  if (options.terminate) program_exit.set_terminate(options.terminate);
  access_state.POSBLK.set_messages(&messages);
  // A failure that repeats record after record is shown once and counted.
  messages.set_once_per_cause(true);

  // The orderly end after a fatal message: the record areas, then the
  // record manager (temporary tables, open files, the component).
  program_exit.AddCleanup("open unit of work", [this] {
    if (EndOpenWork) EndOpenWork();
  });
  program_exit.AddCleanup("record areas", [this] { TermClsAree(&area_set); });
  program_exit.AddCleanup("record manager", [this] { access.ReleaseForExit(); });

  // The login calls back into the record access, this program's settings,
  // the profiling log and the record manager's set-up.
  UserManagementHooks& um = user_management.hooks();
  um.clear_position_blocks = [this] { access.DimPosBlk(0); };
  um.load_program_settings = [this] { settings.LoadProgramSettings(); };
  um.activate_log = [this] { profiling.ActivateLog(); };
  um.init_db_sql_component = [this] { db_sql.InitDbSqlComponent(); };

  // Folders of the record layer: this program's answers, and the suite's
  // shared database folder (program 16).
  ArchivePathHooks& folder_hooks = paths.hooks();
  folder_hooks.ArchiveNumberFolder = [this](const std::string& n) { return settings.ArchiveNumberFolder(n); };
  folder_hooks.ExtraArchiveFolder = [this] { return settings.ExtraArchiveFolder(); };
  folder_hooks.ArchivePathOverride = [this](const std::string& kind, const std::string& path) {
    return settings.ArchivePathOverride(kind, path);
  };
  folder_hooks.SharedDatabaseFolder = [this] {
    UmProgram shared = user_management.GetProgram(kSharedDatabaseProgram, 0);
    return login.ArchiveDrive + shared.CompletePath;
  };

  // The record manager: created through the shared-component loader, with
  // the database naming of the run's SQL access object.
  shared_components.db_unico = [this]() -> std::optional<bool> {
    if (accesso_ado_ == nullptr) return std::nullopt;
    return accesso_ado_->DbUnico();
  };
  DbSqlComponentHooks& component = db_sql.hooks();
  component.CreateComponent = [this]() -> std::unique_ptr<RecmanComponent> {
    void* object =
        shared_components.CreateDbSqlComponent([](void* o) { delete static_cast<RecmanComponent*>(o); });
    return std::unique_ptr<RecmanComponent>(static_cast<RecmanComponent*>(object));
  };
  component.DatabaseAccess = [this] {
    if (accesso_ado_ == nullptr) NewAccessoAdo(kStudioProgram, 0);
    return DatabaseNaming{accesso_ado_->DbUnico(), accesso_ado_->CodiceStudio()};
  };
  component.WorkspaceName = [this] { return user_management.GetWorkspaceName(); };
  component.RootFolder = [this] { return user_management.GetRootFolder(); };
  component.BeginTiming = [this] { profiling.BeginTiming(false, false); };
  component.EndTiming = [this](const std::string& text) { profiling.EndTiming(text, false, false); };

  // The catalogue sizes the open-file list; key formation reads by key
  // through the record access, which takes the lock files of what it locks
  // and derives the search fields again when an update merges its changes.
  catalogue.set_files_resized([this](int16_t upper, bool first) { access.CatalogueFilesResized(upper, first); });
  keys.set_record_access(&access);
  ConnectRecordLocks(&access, &keys, &lock_files, &catalogue, &current);
  ConnectSearchFields(&access, &area_set);

  // The SQL access objects read program data from user management.
  sql_context.host = &host;
  sql_context.messages = &messages;
  sql_context.NewConnection = sql_pool.Factory();
  sql_context.GetProgram = [this](int32_t key, int32_t anno) { return user_management.GetProgram(key, anno); };

  // What the importers work with.
  import.host = &host;
  import.areas = &area_set;
  import.record_areas = &record_areas;
  import.current = &current;
  import.catalogue = &catalogue;
  import.keys = &keys;
  import.access = &access;
  import.frm = form.MyForm();
  import.buffers = &buffers;
  import.save = &save;
  import.messages = &messages;
  import.login = &login;
  import.sql = nullptr;
  import.sql_context = &sql_context;
}

}  // namespace zefora
