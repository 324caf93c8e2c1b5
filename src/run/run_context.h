// RunContext: one run of the program, with the state of every module.
//
// The program keeps no loose globals: everything the suite's modules keep at
// module level lives in one object here, built before the run and released
// after it, so that a test can build a fresh run in the same process. The
// constructor creates the objects in dependency order and wires the hooks by
// which lower modules call back into higher ones (the login into the
// program's settings and the record manager's set-up, the record access
// into key formation and the lock files, and so on). Nothing is read from
// disk or the installation until the run starts.
//
// The orderly end after a fatal message (ProgramExit) releases, in order:
// the record areas, then the record manager (its temporary tables, the open
// files, the component); then it ends the process through `terminate`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive_paths.h"
#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/db_sql_component.h"
#include "archive/record_access.h"
#include "archive/record_access_state.h"
#include "archive/record_areas.h"
#include "archive/vector_tables.h"
#include "env/cls_accesso_ado.h"
#include "env/lock_files.h"
#include "env/login_data.h"
#include "env/messages.h"
#include "env/profiling_log.h"
#include "env/program_exit.h"
#include "env/shared_component_loader.h"
#include "env/user_management.h"
#include "env/work_folders.h"
#include "import/import_context.h"
#include "keys/combo_value_check.h"
#include "keys/key_formation.h"
#include "keys/keys_services.h"
#include "keys/record_locks.h"
#include "keys/record_save.h"
#include "keys/working_buffers.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/message_boxes.h"
#include "platform/registry.h"
#include "run/host_form.h"
#include "env/sql_connection_pool.h"
#include "run/import_summary.h"
#include "run/program_settings.h"
#include "run/progress_window.h"
#include "run/reject_files.h"
#include "run/run_log.h"
#include "run/run_report.h"

namespace zefora {

struct RunOptions {
  Env* env = nullptr;                  // the host; Env::Default() when null
  std::string prefix;                  // the prefix folder; DriveMap::DefaultPrefix when empty
  std::string command_line;            // the process's command line (CP1252)
  MessageBoxes* boxes = nullptr;       // message boxes; the console's when null
  // What ends the process after a fatal message, once the clean-up steps
  // have run; receives the exit status (3). Unset: std::exit.
  std::function<void(int status)> terminate;
  // Finish the interrupted run of the same input files, folder and archive
  // instead of starting anew, or import nothing when there is none
  // (`zefora --resume`; see run_progress.h).
  bool resume = false;
  // Refuse a line with a value to check instead of storing it (`zefora
  // --strict`; the program attribute StrictValues does the same).
  bool strict_values = false;
  // Show what the run would do and keep nothing (`zefora --preview`): the
  // run works on a private snapshot of the archives (see preview.h).
  bool preview = false;
  // Import CU-AUT and CU-PRO files that an earlier run imported completely
  // into the same archive number (`zefora --again`), instead of refusing
  // them.
  bool again = false;
};

// Message boxes that first clear the progress line, so that a box and the
// line never share the terminal's last row, and write each box shown, with
// its answer, to the run log.
class ProgressClearingBoxes : public MessageBoxes {
 public:
  ProgressClearingBoxes(MessageBoxes* target, ProgressWindow* progress, RunLog* log)
      : target_(target), progress_(progress), log_(log) {}
  int Show(const std::string& text, const std::string& title, int style) override;
  bool WaitsForAnswer() override { return target_->WaitsForAnswer(); }

  // Called before a box that waits for a person; unset: nothing.
  std::function<void()> BeforeWaiting;

  // The text (CP1252) of the last box shown with the error icon; empty
  // when none was.
  const std::string& last_error() const { return last_error_; }

 private:
  MessageBoxes* target_;
  ProgressWindow* progress_;
  RunLog* log_;
  std::string last_error_;
};

class RunContext {
 public:
  explicit RunContext(RunOptions options);
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // The run's SQL access object (ClsAccessoAdo): made by the record
  // manager's set-up when it asks for the database naming (program 26), and
  // made anew by the import run (program 37); released at the run's end.
  ClsAccessoAdo* AccessoAdo() { return accesso_ado_.get(); }
  ClsAccessoAdo* NewAccessoAdo(int32_t program_key, int32_t proc_anno);
  void ReleaseAccessoAdo() { accesso_ado_.reset(); }

  // ---- the host ----
  RunOptions options;
  Env* env;
  DriveMap drives;
  Registry registry;
  ProgressWindow progress;             // FrmElab
  RunLog log;                          // the installation's log of runs
  std::unique_ptr<MessageBoxes> console_boxes;
  ProgressClearingBoxes boxes;
  Host host;

  // ---- environment ----
  ProgramExit program_exit;
  MessageService messages;
  LoginData login;
  WorkFolders folders;
  UserManagement user_management;
  LockFiles lock_files;
  ProfilingLog profiling;
  SharedComponentLoader shared_components;
  SqlConnectionPool sql_pool{&OdbcConnection::Create};  // sessions reused by the SQL access
  SqlAccessContext sql_context;

  // ---- archive data layer ----
  CurrentTable current;                // TabCorrente
  RecordAccessState access_state;      // position blocks, SysNumArc, NoMsgLock
  Catalogue catalogue;
  VectorTables vectors;
  ComboCheck combo;
  AreaSet area_set;
  RecordAreas record_areas;
  KeyFormation keys;
  ArchivePaths paths;
  DbSqlComponent db_sql;
  RecordAccess access;

  // ---- keys, locks and saving ----
  HostForm form;                       // FrmRidotto: the per-form state (ClsFrm)
  KeysServices KeysServicesOfRun();
  RecordLocks locks;
  RecordSave save;
  WorkingBuffers buffers;

  // ---- run control ----
  ProgramSettings settings;            // STARTPR_
  ImportContext import;                // what the importers work with
  ImportSummary summary;
  RejectFiles rejects;                 // the lines not imported
  RunFacts facts;                      // what the run report says besides the summary
  // The first step of the orderly end after a fatal message, before the
  // record manager is freed: the import run ends its open unit of work
  // there (commits what is complete, takes the rest back). Unset: nothing.
  std::function<void()> EndOpenWork;
  // A preview's private folder of the archives' snapshot, once made; the
  // preview removes it at its end.
  std::string preview_snapshot;
  // Whether other workstations share the archives the preview copied.
  bool preview_shared = false;

 private:
  void WireHooks();

  std::unique_ptr<ClsAccessoAdo> accesso_ado_;
};

}  // namespace zefora
