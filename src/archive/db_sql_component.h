// DbSqlComponent: the program's side of the record-manager component.
//
// Holds the component (none until InitDbSqlComponent, none again after
// DisposeDbSqlComponent), gives it the run's context, and turns each record
// operation code into the component's method (MyBtrCall):
//
//   1 Close            2 Insert             3 Update        4 Delete
//   5 55 405 GetEqual  6 56 GetNext         7 57 GetPrevious
//   8 58 GetGreater    9 50 59 409 GetGreaterOrEqual
//   10 60 GetLessThan  11 61 GetLessOrEqual 12 62 GetFirst  13 63 GetLast
//   22 GetPosition     23 423 GetDirect     27 Unlock
//   36 86 GetNextExt   40 InsertExt
//
// The code itself, biases included, is passed to the method. Any other code
// calls nothing and answers 0 with the buffers unchanged. Without a
// component every call answers 20 (record manager not active).
//
// One thread; the component is shared by the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_paths.h"
#include "archive/current_table.h"
#include "archive/recman_component.h"
#include "archive/record_access_state.h"
#include "env/login_data.h"
#include "env/work_folders.h"
#include "platform/host.h"

namespace zefora {

// Status of every call made while there is no component.
constexpr int16_t kNoRecordManager = recman_status::kNotInitialized;

// What the run's database-access object says about the database naming.
struct DatabaseNaming {
  bool DbUnico = false;      // one database for the whole studio
  std::string CodiceStudio;  // the studio's code
};

// Services of other modules, asked by InitDbSqlComponent. Each may be unset.
struct DbSqlComponentHooks {
  // Creates the component and reports its own failure; null when there is
  // none. Unset: the component registered under kRecmanProgId, created by the
  // platform's component loader; a message box with the error icon when it
  // cannot be created.
  std::function<std::unique_ptr<RecmanComponent>()> CreateComponent;
  // Makes sure the run's database-access object exists (created and bound
  // with SetApplication(26, 0) when there is none yet) and answers its
  // DbUnico and CodiceStudio. Unset: neither.
  std::function<DatabaseNaming()> DatabaseAccess;
  // User management's workspace name (GetWorkspaceName). Unset: empty.
  std::function<std::string()> WorkspaceName;
  // The installation root folder (GetRootFolder). Unset: empty.
  std::function<std::string()> RootFolder;
  // The profiling log's timing entry (BeginTiming / EndTiming). Unset: none.
  std::function<void()> BeginTiming;
  std::function<void(const std::string& text)> EndTiming;
};

// The run's objects that the component side works with; all outlive it.
struct DbSqlComponentContext {
  Host* host = nullptr;
  const LoginData* login = nullptr;
  const WorkFolders* folders = nullptr;
  CurrentTable* current = nullptr;
  RecordAccessState* state = nullptr;
  ArchivePaths* paths = nullptr;
  // The running procedure's code ("IMP"), passed to Initialize.
  std::string ProcedureCode;
};

class DbSqlComponent {
 public:
  DbSqlComponent(DbSqlComponentContext context, DbSqlComponentHooks hooks = {});
  ~DbSqlComponent();
  DbSqlComponent(const DbSqlComponent&) = delete;
  DbSqlComponent& operator=(const DbSqlComponent&) = delete;

  DbSqlComponentHooks& hooks() { return hooks_; }
  DbSqlComponentContext& context() { return context_; }

  // Creates and initialises the component once: the procedure's folders
  // (CreateArchiveFolders), the component, the database-access object, the
  // properties PartialNameDB, Sys_NumArc, Sys_UserNumber, Sys_ProcessId and
  // PathProgramma, then Initialize(root folder, "CER", ProcedureCode). A
  // second call does nothing. Without a component afterwards, every record
  // operation answers kNoRecordManager.
  void InitDbSqlComponent();

  // "vqstudio", then "-" and the studio code with a single database, or
  // else "-" and the workspace name when there is one.
  static std::string PartialNameDB(const DatabaseNaming& naming, const std::string& workspace);

  // The record method of `code` (see above). The key length passed is the
  // length of `key`; ILIN is set to TabCorrente first unless the code is 1.
  int16_t MyBtrCall(int16_t code, std::string* position_block, std::string* data, int32_t* data_length,
                    std::string* key, int16_t key_number);

  // RecmanComponent::ReadAheadEqual; kNoRecordManager without a component.
  int16_t ReadAheadEqual(std::string* position_block, int16_t key_number, const std::vector<std::string>& keys);

  int16_t OpenExt(int16_t file_index, int16_t open_mode, std::string* position_block);
  int16_t CreateExt(int16_t file_index, int16_t flag, std::string* position_block);

  // The component's units of work (RecmanComponent::BeginWork ...);
  // kNoRecordManager without a component.
  int16_t BeginWork();
  int16_t MarkWork();
  int16_t UndoWork();
  int16_t CommitWork();
  int16_t AbortWork();
  // The component's progress records of the working archive number
  // (RecmanComponent::PutProgress, GetProgress, ListProgress); kNoRecordManager without
  // a component.
  int16_t PutProgress(const std::string& name, const std::string& value);
  int16_t GetProgress(const std::string& name, std::string* value);
  int16_t ListProgress(const std::string& prefix, std::vector<std::pair<std::string, std::string>>* entries);

  // DeleteFromTabTmp(flag) when the component exists.
  void ClearTmpTables(bool flag);
  // Dispose when the component exists, then drop it.
  void DisposeDbSqlComponent();

  // Sys_NumArc of the component, when it exists.
  void SetSysNumArc(const std::string& value);
  // The component's TextERRORSQL; empty without a component.
  std::string TextERRORSQL() const;

  bool exists() const { return component_ != nullptr; }
  RecmanComponent* component() const { return component_.get(); }
  // Puts a component in place without InitDbSqlComponent (tests, tools).
  void SetComponent(std::unique_ptr<RecmanComponent> component) { component_ = std::move(component); }

 private:
  std::unique_ptr<RecmanComponent> CreateComponent();
  std::string PathProgramma() const;
  std::string ExecutableName() const;

  DbSqlComponentContext context_;
  DbSqlComponentHooks hooks_;
  std::unique_ptr<RecmanComponent> component_;
};

}  // namespace zefora
