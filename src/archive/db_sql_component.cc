/*
 * Connects the program to the record-manager component. It creates the component once, through a
 * hook or the platform component loader, and gives it the run's archive number, user, process,
 * program path and database name. After that it forwards each record, transaction and progress
 * call to it. MyBtrCall turns an operation code into a member pointer through MethodOf and, for
 * every code but Close, first points the component at the current table. Each forwarding method
 * checks component_ first and, without one, answers kNoRecordManager or an empty text, or does
 * nothing.
 */
#include "archive/db_sql_component.h"

#include "platform/component_loader.h"
#include "env/settings.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/message_boxes.h"

namespace zefora {

namespace {

using RecordMethod = int16_t (RecmanComponent::*)(int16_t, std::string&, std::string&, int32_t&, std::string&,
                                                  int16_t, int16_t);

// The component's method for an operation code; null for a code that
// reaches none.
RecordMethod MethodOf(int16_t code) {
  // Biased codes such as 55 or 405 land on the same method as their base code 5; the switch only
  // picks the method, and MyBtrCall passes the unchanged code on.
  switch (code) {
    case 1: return &RecmanComponent::MyBtrCall_Close;
    case 2: return &RecmanComponent::MyBtrCall_Insert;
    case 3: return &RecmanComponent::MyBtrCall_Update;
    case 4: return &RecmanComponent::MyBtrCall_Delete;
    case 5: case 55: case 405: return &RecmanComponent::MyBtrCall_GetEqual;
    case 6: case 56: return &RecmanComponent::MyBtrCall_GetNext;
    case 7: case 57: return &RecmanComponent::MyBtrCall_GetPrevious;
    case 8: case 58: return &RecmanComponent::MyBtrCall_GetGreater;
    case 9: case 50: case 59: case 409: return &RecmanComponent::MyBtrCall_GetGreaterOrEqual;
    case 10: case 60: return &RecmanComponent::MyBtrCall_GetLessThan;
    case 11: case 61: return &RecmanComponent::MyBtrCall_GetLessOrEqual;
    case 12: case 62: return &RecmanComponent::MyBtrCall_GetFirst;
    case 13: case 63: return &RecmanComponent::MyBtrCall_GetLast;
    case 22: return &RecmanComponent::MyBtrCall_GetPosition;
    case 23: case 423: return &RecmanComponent::MyBtrCall_GetDirect;
    case 27: return &RecmanComponent::MyBtrCall_Unlock;
    case 36: case 86: return &RecmanComponent::MyBtrCall_GetNextExt;
    case 40: return &RecmanComponent::MyBtrCall_InsertExt;
    // Null makes MyBtrCall answer kOk without calling the component, for example for 14 or 400.
    default: return nullptr;
  }
}

// Close is the one code for which MyBtrCall leaves ILIN untouched.
constexpr int16_t kCloseCode = 1;
constexpr char kArchiveProcedureCode[] = "CER";
// EndTiming receives this prefix followed by the executable's file name.
constexpr char kTimingText[] = "Caricamento del componente DB Sql -> ";

}  // namespace

DbSqlComponent::DbSqlComponent(DbSqlComponentContext context, DbSqlComponentHooks hooks)
    : context_(std::move(context)), hooks_(std::move(hooks)) {}

DbSqlComponent::~DbSqlComponent() = default;

// DbUnico wins over the workspace: {true, "ST01"} with workspace "WS1" gives "vqstudio-ST01",
// while {false, "ST01"} with no workspace gives plain "vqstudio".
std::string DbSqlComponent::PartialNameDB(const DatabaseNaming& naming, const std::string& workspace) {
  std::string name = "vqstudio";
  if (naming.DbUnico) return name + "-" + naming.CodiceStudio;
  if (!workspace.empty()) return name + "-" + workspace;
  return name;
}

std::unique_ptr<RecmanComponent> DbSqlComponent::CreateComponent() {
  // With the hook set, neither the registry nor the message boxes are touched here.
  if (hooks_.CreateComponent) return hooks_.CreateComponent();
  Host* host = context_.host;
  std::unique_ptr<RecmanComponent> component;
  void* object = nullptr;
  // Without a registry the loader is never built, and the same failure path runs as for a failed
  // Create, so the user still sees the error box.
  Status s = host->registry == nullptr ? Status::NotFound(std::string("component ") + kRecmanProgId + ": no registry")
                                       : ComponentLoader(host->env, host->registry).Create(kRecmanProgId, &object);
  // Ownership of the loader's object passes to the unique_ptr only on success; on failure the null
  // component is returned.
  if (s.ok()) component.reset(static_cast<RecmanComponent*>(object));
  if (!s.ok() && host->boxes != nullptr) {
    std::string reason;
    // The status text is UTF-8 and is converted to CP1252 before it goes into the message box.
    Utf8ToCp1252(s.message(), &reason);
    host->boxes->Show(std::string("Impossibile creare il componente ") + kRecmanProgId + "\r\n" + reason,
                      "", kMbOk | kMbIconError);
  }
  return component;
}

std::string DbSqlComponent::PathProgramma() const {
  int16_t drive = CurrentDriveCode(*context_.host);
  std::string path;
  // A nonzero drive code is the drive letter's character value: with 'C' and ProcFolder "\PROC"
  // the result is "C:\PROC"; with 0 only "\PROC" remains.
  if (drive != 0) path = std::string(1, static_cast<char>(drive)) + ":";
  return path + context_.folders->ProcFolder;
}

std::string DbSqlComponent::ExecutableName() const {
  std::string path = context_.host->env->ExecutablePath();
  // Only the part after the last '/' is kept, so "/opt/app/tool" gives "tool"; a path without '/'
  // is used whole.
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string text;
  Utf8ToCp1252(name, &text);
  return text;
}

void DbSqlComponent::InitDbSqlComponent() {
  // Returning before BeginTiming means a second call neither creates a component nor writes a
  // timing entry.
  if (component_ != nullptr) return;
  if (hooks_.BeginTiming) hooks_.BeginTiming();
  // The archive folders are made before the component exists, from the current archive number.
  if (context_.paths != nullptr) context_.paths->CreateArchiveFolders(context_.state->SysNumArc);
  component_ = CreateComponent();
  // The database-access hook runs even when the component could not be created.
  DatabaseNaming naming = hooks_.DatabaseAccess ? hooks_.DatabaseAccess() : DatabaseNaming{};
  if (component_ != nullptr) {
    std::string workspace = hooks_.WorkspaceName ? hooks_.WorkspaceName() : std::string();
    // Every property is set before Initialize, so the component initialises with the run's
    // database name, archive, user, process and program path.
    component_->SetPartialNameDB(PartialNameDB(naming, workspace));
    component_->SetSys_NumArc(context_.state->SysNumArc);
    component_->SetSys_UserNumber(context_.login->UserNumber);
    component_->SetSys_ProcessId(context_.host->env->ProcessId());
    component_->SetPathProgramma(PathProgramma());
    std::string root = hooks_.RootFolder ? hooks_.RootFolder() : std::string();
    component_->Initialize(root, kArchiveProcedureCode, context_.ProcedureCode);
  }
  // Timing closes whether or not the component was created.
  if (hooks_.EndTiming) hooks_.EndTiming(kTimingText + ExecutableName());
}

int16_t DbSqlComponent::MyBtrCall(int16_t code, std::string* position_block, std::string* data,
                                  int32_t* data_length, std::string* key, int16_t key_number) {
  if (component_ == nullptr) return kNoRecordManager;
  // ILIN is set before the code is looked up, so an unknown code other than 1 still updates it.
  if (code != kCloseCode) component_->SetILIN(context_.current->TabCorrente);
  RecordMethod method = MethodOf(code);
  if (method == nullptr) return recman_status::kOk;
  // The key length always comes from the key string's current size: "key12" passes 5, whatever the
  // key number is.
  const int16_t key_length = static_cast<int16_t>(key->size());
  return (component_.get()->*method)(code, *position_block, *data, *data_length, *key, key_length, key_number);
}

int16_t DbSqlComponent::OpenExt(int16_t file_index, int16_t open_mode, std::string* position_block) {
  if (component_ == nullptr) return kNoRecordManager;
  return component_->MyBtrCall_OpenExt(file_index, open_mode, *position_block);
}

int16_t DbSqlComponent::CreateExt(int16_t file_index, int16_t flag, std::string* position_block) {
  if (component_ == nullptr) return kNoRecordManager;
  return component_->MyBtrCall_CreateExt(file_index, flag, *position_block);
}

int16_t DbSqlComponent::BeginWork() { return component_ ? component_->BeginWork() : kNoRecordManager; }
int16_t DbSqlComponent::ReadAheadEqual(std::string* position_block, int16_t key_number,
                                       const std::vector<std::string>& keys) {
  return component_ ? component_->ReadAheadEqual(*position_block, key_number, keys) : kNoRecordManager;
}

int16_t DbSqlComponent::MarkWork() { return component_ ? component_->MarkWork() : kNoRecordManager; }
int16_t DbSqlComponent::UndoWork() { return component_ ? component_->UndoWork() : kNoRecordManager; }
int16_t DbSqlComponent::CommitWork() { return component_ ? component_->CommitWork() : kNoRecordManager; }
int16_t DbSqlComponent::AbortWork() { return component_ ? component_->AbortWork() : kNoRecordManager; }

int16_t DbSqlComponent::PutProgress(const std::string& name, const std::string& value) {
  return component_ ? component_->PutProgress(name, value) : kNoRecordManager;
}

int16_t DbSqlComponent::GetProgress(const std::string& name, std::string* value) {
  return component_ ? component_->GetProgress(name, *value) : kNoRecordManager;
}

int16_t DbSqlComponent::ListProgress(const std::string& prefix,
                                     std::vector<std::pair<std::string, std::string>>* entries) {
  // Entries are cleared before the check, so without a component the caller gets an empty list
  // along with kNoRecordManager.
  entries->clear();
  return component_ ? component_->ListProgress(prefix, *entries) : kNoRecordManager;
}

void DbSqlComponent::ClearTmpTables(bool flag) {
  if (component_ != nullptr) component_->DeleteFromTabTmp(flag);
}

void DbSqlComponent::DisposeDbSqlComponent() {
  if (component_ == nullptr) return;
  // Dispose is called on the live object before reset destroys it; afterwards exists() is false
  // and a later InitDbSqlComponent creates a new component.
  component_->Dispose();
  component_.reset();
}

void DbSqlComponent::SetSysNumArc(const std::string& value) {
  if (component_ != nullptr) component_->SetSys_NumArc(value);
}

std::string DbSqlComponent::TextERRORSQL() const {
  return component_ == nullptr ? std::string() : component_->TextERRORSQL();
}

}  // namespace zefora
