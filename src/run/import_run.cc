#include "run/import_run.h"

#include <cstdint>
#include <vector>

#include "archive/procedure_xml.h"
#include "archive/text_to_number.h"
#include "env/held_lock_file.h"
#include "env/procedure_folder.h"
#include "env/settings.h"
#include "env/table_update.h"
#include "import/agent_import.h"
#include "import/income_import.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"
#include "import/payee_link.h"
#include "import/value_findings.h"
#include "platform/cp1252.h"
#include "platform/signals.h"
#include "run/command_line.h"
#include "run/init_cls_aree.h"
#include "run/input_files.h"
#include "run/program_settings.h"
#include "run/run_folders.h"
#include "run/run_journal_keeper.h"
#include "run/storage_check.h"
#include "platform/message_boxes.h"

namespace zefora {
namespace {

constexpr int16_t kStatusTable = kAgentStatusTable;
constexpr int16_t kKey1 = 1;
constexpr int16_t kKey3 = 3;

// The procedure's field-code map, which names the fields of the input tables.
constexpr char kFieldCodeMapName[] = "CODCAMPIIMP.XML";
// The program whose data hold the SQL reference tables of the agent import.
constexpr int32_t kReferenceProgram = 37;
constexpr int32_t kMsgNoFreeNumber = 1001;
constexpr int32_t kHighestPayee = 99998;
constexpr int32_t kHighestAgent = 9999;
// The insert's answer when another writer stored the key first.
constexpr int16_t kDuplicateKey = 5;
constexpr int16_t kFileInUse = 85;
// A new agent or payee is numbered again for as long as other workstations
// take the numbers it tries (each time one more number is gone, so this
// ends at the top of the key's range at the latest). Only a workstation
// that never gets through within this time gives the line up, counted as
// "numbering timed out".
constexpr uint64_t kNumberingTimeLimitMs = 60000;
// How long the line of an existing agent waits for the agent's lock that
// another workstation holds (it holds it for its line and until the commit
// of its group, a fraction of a second) before it is counted as "lock
// refused", and how often it asks again.
constexpr uint64_t kAgentLockWaitMs = 2000;
constexpr int kAgentLockPollMs = 10;
// How long the line of a new agent or payee waits for the lock of its key
// that another workstation holds (it holds it for one numbering and
// insert), and how often it asks again.
constexpr int kNewKeyLockWaitMs = 10000;
constexpr int kNewKeyLockPollMs = 20;

// The tables the run writes: their archive files are opened before the
// first line is read, so that unreachable archives stop the run at once.
constexpr int16_t kWrittenTables[] = {kAgentTable, kPayeeTable, kStatusTable, kSelfEmploymentTable,
                                      kCommissionTable};

// Index of each file in kInputFiles.
constexpr size_t kAgents = 0, kPayees = 1, kSelfEmployment = 2, kCommissions = 3;

// Columns of the record key in an input record, as record-buffer offsets.
constexpr int kFiscalCodeIprg = 2 * (4 - 1), kFiscalCodeLength = 16;
constexpr int kKeyTypeIprg = 2 * (20 - 1);
constexpr size_t kRecordKeyLength = 17;

// The mark of the agent's status record that keeps a file's records out.
constexpr int kSelfEmploymentMark = 285;
constexpr int kCommissionMark = 288;

const char* const kDisplayPrefixes[] = {"Passaggio dati Sostituto: ", "Passaggio dati Percipiente: ",
                                        "Passaggio dati Lavoro Autonomo: ", "Passaggio dati Provvigioni: "};

// Counts what an importer did with its line. An existing agent or payee
// that the line leaves as it was counts as updated, and as unchanged; a new
// record of which the line fills nothing is skipped for it.
enum class Work { kCreate, kUpdate };
void Count(ImportResult result, Work work, uint64_t* done, FileSummary* summary) {
  switch (result) {
    case ImportResult::kSaved:
      ++*done;
      break;
    case ImportResult::kUnchanged:
      if (work == Work::kUpdate) {
        ++*done;
        ++summary->unchanged;
      } else {
        summary->Skip(SkipReason::kNothingToWrite);
      }
      break;
    case ImportResult::kNotSaved:
      summary->Skip(SkipReason::kNotSaved);
      break;
    case ImportResult::kNoFreeNumber:
      summary->Skip(SkipReason::kNoFreeNumber);
      break;
    case ImportResult::kKeyNotStorable:
      summary->Skip(SkipReason::kKeyNotStorable);
      break;
  }
}

// Takes the lock file that claims the run's progress record, in the lock
// folder that every workstation of the installation shares (made when
// missing, as before the first lock of an installation).
Status ClaimProgress(RunContext& r, RunProgress* progress) {
  const std::string folder = r.lock_files.LockFolder();
  r.lock_files.CreateFolderTree(folder);
  std::string host_folder;
  Status s = r.drives.ToHostPath(folder, &host_folder);
  if (!s.ok()) return s;
  return progress->Claim(r.env, host_folder,
                         LockFileContents(r.login.UserNumber, r.login.UserAlias, r.env->ProcessId()));
}

// The line that tells how to start a run that began outside a procedure
// folder, with a procedure folder of the installations this workstation has
// registered as the example.
std::string StartInProcedureFolder(RunContext& r) {
  std::vector<std::string> known = RegisteredProcedureFolders(r.env, r.drives, r.registry);
  if (known.empty()) {
    return "start zefora in the procedure folder (the folder of the installation that holds " +
           std::string(kProcedureMarkFile) + ", e.g. S:\\NARO-STD\\2023\\CU-2023), or give it with --procedure";
  }
  const std::string example = Cp1252ToUtf8(known.front());
  std::string host;
  std::string cd = r.drives.ToHostPath(known.front(), &host).ok() ? "cd '" + host + "', " : std::string();
  return "start zefora in the procedure folder, e.g. " + cd + "or give --procedure '" + example + "'";
}

}  // namespace

int ExitStatusOf(RunOutcome outcome, int signal) {
  switch (outcome) {
    case RunOutcome::kFinished: return 0;
    case RunOutcome::kBadParameters: return 2;
    case RunOutcome::kSetupFailed:
    case RunOutcome::kFailed:
      return ProgramExit::kFatalExitStatus;
    case RunOutcome::kFilesRefused: return 4;
    case RunOutcome::kStopped: return ExitStatusForSignal(signal);
  }
  return 0;
}

// ---- the run ----

ImportRun::ImportRun(RunContext* run) : run_(run), group_(run->env, &run->db_sql, &run->access) {
  // The run holds an agent from its line to the commit: the numbering may
  // go on from what it gave under it (see ImportIncomeRecord).
  run_->import.numbering.Enable(true);
  run_->EndOpenWork = [this] { EndOnFatalMessage(); };
  run_->boxes.BeforeWaiting = [this] { CommitBeforeWaiting(); };
  // An update that meets a record another workstation holds waits for it;
  // that workstation may be waiting for a record this run's group holds,
  // so the group is committed first -- unless the line has written already
  // (it would be abandoned): then the wait is bounded and the line may end
  // not saved.
  run_->access.hooks().BeforeRecordWait = [this] {
    if (!LineHasWritten()) CommitBeforeWaiting();
  };
  // What the lines of a group whose write sent ahead was refused meet
  // afterwards is said again, if it still holds, when they are done again.
  run_->messages.WorkToBeDoneAgain = [this] {
    RecmanComponent* component = run_->db_sql.component();
    return replay_pending_ || (group_.open() && component != nullptr && component->WorkRefusedAhead());
  };
}

ImportRun::~ImportRun() {
  run_->import.numbering.Enable(false);
  run_->EndOpenWork = nullptr;
  run_->boxes.BeforeWaiting = nullptr;
  run_->access.hooks().BeforeRecordWait = nullptr;
  run_->messages.WorkToBeDoneAgain = nullptr;
}

RunOutcome ImportRun::ImportAsciiFiles() {
  // Step 1: the run's operation state is the host form's (ClsFrm).
  if (!ReadParameters()) return RunOutcome::kBadParameters;
  if (!folder_outside_.empty()) {
    problem_ = folder_outside_;
    return RunOutcome::kSetupFailed;
  }

  int16_t error_flag = 0;
  switch (SetUp(&error_flag)) {
    case SetUpResult::kEnded:
      return RunOutcome::kSetupFailed;
    case SetUpResult::kStorageFailed:
      EndSteps();
      return RunOutcome::kSetupFailed;
    case SetUpResult::kStopped:
      // A stop before the first line: no file is read any further.
      EndSteps();
      return RunOutcome::kStopped;
    case SetUpResult::kNothingToImport:
      run_->summary.nothing_to_import = true;
      EndSteps();
      return PendingStopSignal() != 0 ? RunOutcome::kStopped : RunOutcome::kFinished;
    case SetUpResult::kImport:
      break;
  }

  // The progress record is begun (or, for a resume, read) once the
  // archives are open and before any line is written, so that a run killed
  // at any point can be resumed. Files the check refused are not read
  // again: one may be a FIFO or a device, whose reading never ends.
  RunOutcome refused = RunOutcome::kFinished;
  if (error_flag == 0 && !StartProgress(&refused)) {
    EndSteps();
    return refused;
  }
  if (error_flag == 0) StartJournal();
  // With the progress record stored, `zefora --resume` reads the lines not
  // reached again: the reject log names them as ranges, not copied.
  if (progress_begun_) run_->rejects.ListNotReachedAsRanges();

  // Step 16: the files in their order; one refused file stops all four.
  run_->summary.files_looked_at = true;
  bool any_present = false;
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    std::string path = parameters_.InputFilePath(kInputFiles[i].name);
    FileSummary& summary = run_->summary.file(i);
    summary.present = FileExists(run_->host, path);
    any_present = any_present || summary.present;
  }
  run_->summary.files_refused = error_flag != 0;
  // Every line that writes needs a lock file: a lock folder that cannot be
  // used ends the run here, with one message, before any line is read.
  if (error_flag == 0 && any_present) {
    Status lock_folder = run_->lock_files.CheckLockFolder();
    if (!lock_folder.ok()) {
      problem_ = lock_folder.message() + " (every agent and new payee needs a lock file there: make the folder "
                 "writable, free space on its disk, or remove what stands in its place)";
      EndSteps();
      EndHistory("failed", false);
      return RunOutcome::kSetupFailed;
    }
  }
  // A stop before the first line ends the run here: no file is read for
  // the reject files (a --resume, or a new run, imports them all).
  if (error_flag == 0 && StopRequested()) {
    run_->summary.resumable = progress_begun_;
    EndSteps();
    EndHistory("stopped", false);
    return RunOutcome::kStopped;
  }
  // After a stop (or a failed commit) the files not reached are still
  // read, so that their lines go to the reject files.
  importing_ = true;
  for (size_t i = 0; i < kInputFiles.size() && error_flag == 0; ++i) {
    if (run_->summary.file(i).present) ImportFile(i);
  }
  importing_ = false;
  if (error_flag == 0) EndJournal();
  EndSteps();
  run_->rejects.WriteNotReachedRanges();
  // A progress record refused with its group's commit is part of that
  // failure, which says how to finish the run.
  if (progress_ != nullptr && !progress_->status().ok() && !group_failed_) {
    run_->env->WriteError("zefora: " + progress_->status().ToString() + ": this run cannot be resumed\n");
  }

  if (group_failed_ || input_failed_) {
    run_->summary.resumable = progress_begun_;
    EndHistory("failed", false);
    return RunOutcome::kFailed;
  }
  if (PendingStopSignal() != 0) {
    run_->summary.resumable = progress_begun_;
    EndHistory("stopped", false);
    return RunOutcome::kStopped;
  }
  if (error_flag != 0) return RunOutcome::kFilesRefused;  // the summary says so
  if (progress_ != nullptr && !run_->program_exit.under_way()) progress_->RunFinished();
  EndHistory(run_->summary.NeedsAction() ? "needs_action" : "finished", true);
  if (!any_present) {
    problem_ = "no input file (CU-ANA, PERC-ANA, CU-AUT, CU-PRO) in " +
               Cp1252ToUtf8(parameters_.InputFilePath(""));
    return RunOutcome::kFilesRefused;
  }
  return RunOutcome::kFinished;
}

bool ImportRun::ReadParameters() {
  // Step 2: the working folders from the current folder.
  std::string current_folder;
  Status s = run_->drives.CurrentFolder(&current_folder);
  if (!s.ok()) {
    problem_ = "the current folder lies outside every drive of the prefix " + run_->drives.prefix() + " (" +
               s.message() + "): " + StartInProcedureFolder(*run_);
    return false;
  }
  // Nothing is made (the log, the ARCHIVI folders) outside a procedure
  // folder.
  std::string current_host;
  if (!run_->env->GetCurrentDir(&current_host).ok() || !IsProcedureFolder(run_->env, current_host)) {
    problem_ = "the current folder " + Cp1252ToUtf8(current_folder) + " is not a procedure folder (it holds no " +
               kProcedureMarkFile + "): " + StartInProcedureFolder(*run_) + "; nothing was done";
    return false;
  }
  run_->folders = WorkFolders::FromCurrentFolder(current_folder);
  run_->facts.procedure_folder = Cp1252ToUtf8(current_folder);
  // The log of runs: in the LOG folder of the archives of this procedure.
  // Not through a link that leads out of the installation.
  const std::string log_folder = current_folder.substr(0, 2) + run_->folders.LogFolder;
  folder_outside_ = PathLeadingOutside(run_->env, run_->drives, {log_folder, log_folder + "\\" + RunLog::kFileName});
  std::string log_host;
  if (folder_outside_.empty() && run_->drives.ToHostPath(log_folder + "\\" + RunLog::kFileName, &log_host).ok()) {
    run_->log.Open(log_host);
  }

  // Step 3: the parameter string, the first word of the command line.
  int16_t count = 0;
  std::vector<std::string> parts;
  ReadCommandLine(&count, &parts, 1, "", run_->options.command_line);
  parameters_ = ParseParameterString(parts[1]);
  run_->summary.input_folder = parameters_.HasInputFolder() ? parameters_.InputFilePath("") : std::string();
  if (!parameters_.user_number_in_range) {
    problem_ = "the user number (columns 1-3 of the parameter string) is out of range: " +
               Cp1252ToUtf8(parts[1].substr(0, 3));
    return false;
  }
  run_->login.UserNumber = parameters_.user_number;
  // A run that imports (user number not 0) needs a folder with a drive.
  if (parameters_.user_number != 0 && !parameters_.HasInputFolder()) {
    problem_ = "the parameter string names no input folder: columns 4-73 must hold a folder that begins with "
               "a drive letter, such as C:\\IMPORT (\"~\" for a blank); found \"" +
               Cp1252ToUtf8(parameters_.folder_field) + "\"";
    return false;
  }
  archive_number_field_ = parameters_.archive_number_field;
  return true;
}

ImportRun::SetUpResult ImportRun::SetUp(int16_t* error_flag) {
  RunContext& r = *run_;
  // 4. The progress display.
  r.progress.LoadFormElabora("Import da file Ascii", true, "");
  // 5. The procedure code handed to the record manager.
  r.db_sql.context().ProcedureCode = "IMP";
  // 6. The login, with this program's settings and the record manager.
  r.user_management.LoginUser(kProgramKey, kProcAnno, true);
  if (r.program_exit.under_way()) return SetUpResult::kEnded;
  r.facts.installation = Cp1252ToUtf8(r.user_management.GetRootFolder());
  r.facts.user_alias = Cp1252ToUtf8(r.login.UserAlias);
  // The folders of the run's logs, reject files and lock files, before
  // anything is written there.
  std::string archive_drive = r.login.ArchiveDrive;
  while (!archive_drive.empty() && archive_drive.back() == ' ') archive_drive.pop_back();
  problem_ = PathLeadingOutside(r.env, r.drives, {archive_drive + r.folders.LogFolder,
                                                    archive_drive + r.folders.ElabFolder + "\\REJECT",
                                                    r.lock_files.LockFolder()});
  if (!problem_.empty()) return SetUpResult::kStorageFailed;

  // 7. The table-file update, with the drive of the program.
  UmProgram program = r.user_management.GetProgram(kProgramKey, kProcAnno);
  TableUpdateContext update;
  update.host = &r.host;
  update.messages = &r.messages;
  update.login = &r.login;
  update.folders = &r.folders;
  update.GetProgram = [&r](int32_t key, int32_t anno) { return r.user_management.GetProgram(key, anno); };
  update.MakePath = [&r](const std::string& folder) { r.access.MakePath(folder); };
  UseLockFiles(&r.lock_files, &update);
  // A preview changes no file: it works with the table files as they are.
  if (!r.options.preview && !TableUpdate(update).UpdateTables(program.Drive)) return SetUpResult::kEnded;

  // 8-10. Vector tables, catalogues (then the message file), field-code map.
  if (!r.vectors.LoadVectorTables("CER") || !r.vectors.LoadVectorTables("IMP")) return SetUpResult::kEnded;
  if (!r.catalogue.LoadCatalogue("CER", r.folders.ProcFolder) ||
      !r.catalogue.LoadCatalogue("IMP", r.folders.ProcFolder)) {
    return SetUpResult::kEnded;
  }
  if (r.db_sql.exists()) {
    r.db_sql.component()->LoadCodCampiAlternativo(r.folders.ProcFolder + "\\CODCAMPIIMP.XML", "CODCAMPIIMP");
  }

  // 11. The record areas, upper-casing their texts and writing zeros blank.
  AreaSetupServices areas{&r.host, &r.program_exit, &r.catalogue, &r.vectors, &r.combo};
  if (!InitClsAree(areas, &r.area_set, &r.record_areas)) return SetUpResult::kEnded;
  r.record_areas.SetAreaOptions(true, true);

  // 12. User number 0: nothing to import.
  if (r.login.UserNumber == 0) return SetUpResult::kNothingToImport;

  // 13. The SQL access of the agent import; the working archive number.
  r.NewAccessoAdo(kReferenceProgram, 0);
  r.access.SetSysNumArc(WorkingArchiveNumber(archive_number_field_));
  r.facts.archive_number = r.access_state.SysNumArc;
  r.summary.archive_number = r.access_state.SysNumArc;
  if (r.options.preview && !UsePreviewSnapshot()) return SetUpResult::kStorageFailed;
  if (!OpenArchives()) return SetUpResult::kStorageFailed;
  if (r.options.preview) {
    r.rejects.KeepInMemory();
  } else {
    SetRejectFolder();
  }

  // 14-15. The record lengths of the input tables, and the file check.
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    record_sizes_[i] = static_cast<int16_t>(r.catalogue.NrTabLen(kInputFiles[i].input_table) + 2);
  }
  std::string drive(1, parameters_.drive_letter);
  InputCheckOptions check;
  check.cp1252_known = InputFilesKnownCp1252(&r.user_management);
  strict_values_ = r.options.strict_values || StrictValuesSet(&r.user_management);
  field_codes_.Load(r.host, ProcedureFolder(r.host, r.folders.ProcFolder, "") + kFieldCodeMapName);
  check.stopping = [this] { return StopRequested(); };
  for (size_t i = 0; i < kInputFiles.size() && !StopRequested(); ++i) {
    std::string detail;
    CheckInputFile(r.host, &r.messages, drive, parameters_.folder, kInputFiles[i].name, record_sizes_[i],
                   error_flag, check, &detail, &checked_inputs_[i]);
    // Every refused file is named with its cause, not only the first.
    if (!detail.empty()) {
      r.env->WriteError("zefora: " + detail + "\n");
      r.log.Write("input file refused: " + detail);
      r.summary.refused_files.push_back({kInputFiles[i].name, detail});
    }
  }
  if (r.program_exit.under_way()) return SetUpResult::kEnded;
  if (StopRequested()) return SetUpResult::kStopped;
  return SetUpResult::kImport;
}

void ImportRun::SetRejectFolder() {
  RunContext& r = *run_;
  std::string date, time;
  r.env->LocalDateTime(&date, &time);
  std::string windows = r.login.ArchiveDrive + r.folders.ElabFolder + "\\REJECT\\" + date + "-" + time + "-" +
                        std::to_string(r.env->ProcessId());
  std::string host;
  if (r.drives.ToHostPath(windows, &host).ok()) r.rejects.SetFolder(host, windows);
}

bool ImportRun::UsePreviewSnapshot() {
  RunContext& r = *run_;
  std::string cause;
  Status s = r.env->CreatePrivateTempDir("zefora-preview-", &r.preview_snapshot);
  if (!s.ok()) {
    r.preview_snapshot.clear();
    cause = "no private folder for the snapshot of the archives: " + s.ToString();
  } else if (!r.db_sql.exists()) {
    cause = "the record manager could not be created";
  } else if (r.db_sql.component()->UsePrivateSnapshot(r.preview_snapshot, &r.preview_shared) != 0) {
    cause = "the record manager cannot take a private snapshot of the archives: " + r.db_sql.TextERRORSQL();
  }
  if (cause.empty()) return true;
  r.summary.storage_failure = cause;
  problem_ = "the preview cannot run: " + Cp1252ToUtf8(cause) + "; nothing was imported";
  return false;
}

bool ImportRun::OpenArchives() {
  RunContext& r = *run_;
  // A record manager that could not be created has said so in its own
  // message: nothing more to show.
  if (!r.db_sql.exists()) {
    r.summary.storage_failure = "the record manager could not be created";
    return false;
  }
  for (int16_t table : kWrittenTables) {
    int16_t file = r.catalogue.NrTabIdx(table);
    r.current.TabCorrente = table;
    r.access_state.NoMsgLock = true;
    int16_t status = r.access.BtrOpenFile(file, 0);
    r.access_state.NoMsgLock = false;
    if (status == 0) continue;
    std::string cause = r.db_sql.TextERRORSQL();
    if (cause.empty()) cause = "status " + std::to_string(status) + " opening archive file " + std::to_string(file);
    r.summary.storage_failure = cause;
    r.host.boxes->Show(StorageFailureText(cause, r.user_management.GetRootFolder()), "ZEFORA",
                       kMbOk | kMbIconError);
    return false;
  }
  return true;
}

void ImportRun::EndSteps() {
  CommitGroup();
  run_->ReleaseAccessoAdo();
  run_->import.sql = nullptr;
  run_->progress.UnloadFormElabora();
}

void ImportRun::ImportFile(size_t index) {
  RunContext& r = *run_;
  const InputFileKind& kind = kInputFiles[index];
  FileSummary& summary = r.summary.file(index);
  summary.imported = true;
  file_ = index;
  line_ = 0;
  ended_line_ = 0;
  completion_recorded_ = false;

  std::string host_path;
  Status s = r.drives.ToHostPath(parameters_.InputFilePath(kind.name), &host_path);
  if (s.ok()) s = reader_.Open(r.env, host_path, record_sizes_[index]);
  if (!s.ok()) {
    InputUnreadable(index, s);
    return;
  }
  r.progress.StartFile(kind.name, reader_.file_size());
  ReadLines(index);
  // Read to its end with every line done: the commit of the group that
  // holds its last lines records the file as complete.
  completing_file_ = reader_.status().ok() && !Stopping();
  CommitGroup();
  completing_file_ = false;
  while (replay_pending_) {
    GoBackForReplay();
    ReadLines(index);
    completing_file_ = reader_.status().ok() && !Stopping();
    CommitGroup();
    completing_file_ = false;
  }
  if (!reader_.status().ok()) {
    InputUnreadable(index, reader_.status());
    return;
  }
  if (!Stopping() && !completion_recorded_) RecordFileCompleted();
}

void ImportRun::ReadLines(size_t index) {
  RunContext& r = *run_;
  const InputFileKind& kind = kInputFiles[index];
  FileSummary& summary = r.summary.file(index);
  std::string record;
  while (reader_.Next(&record)) {
    ++line_;
    r.progress.SetPosition(reader_.bytes_read(), summary.lines_read + summary.resumed_past);
    // Lines that the interrupted run stored are passed over.
    if (line_ <= resume_past_[index]) {
      ++summary.resumed_past;
      continue;
    }
    ++summary.lines_read;
    r.record_areas.SetRecord(kind.input_table, record);
    record_key_ = RecordKey(kind.input_table);
    // After a stop, a failed commit, an unreadable input or a fatal message
    // the rest is only read, for the reject files. The lines done before
    // are committed first, so that the progress record committed with them
    // names reject files without the lines kept as not reached, which a
    // resumed run cuts off and does itself.
    if (Stopping()) {
      CommitGroup();
      // A group to be done again is read again from its first line, this
      // one included.
      if (!replay_pending_) LineNotReached(&summary);
    } else {
      ImportLine(index, &summary);
    }
    if (replay_pending_) {
      GoBackForReplay();
    } else {
      ReplayLineEnds();
    }
  }
}

void ImportRun::EndOnFatalMessage() {
  if (!importing_ || ended_by_message_) return;
  ended_by_message_ = true;
  RunContext& r = *run_;
  if (committing_) {
    // The message came while the group was committing: its unit is given
    // up (the record manager undoes an open unit when it is freed).
    r.rejects.BackToCommitted();
    ledger_.TakeBack(&r.summary, &r.rejects);
    group_failed_ = true;
  } else {
    if (line_in_hand_) UndoLineWork();
    CommitGroup();
  }
  if (line_in_hand_) {
    line_in_hand_ = false;
    LineNotReached(&r.summary.file(file_));
  }
  // The rest of the file in hand, then the files after it.
  const size_t in_hand = file_;
  ReadLines(in_hand);
  if (!reader_.status().ok()) InputUnreadable(in_hand, reader_.status());
  for (size_t i = in_hand + 1; i < kInputFiles.size(); ++i) {
    if (r.summary.file(i).present) ImportFile(i);
  }
  r.rejects.WriteNotReachedRanges();
  EndHistory("failed", false);
}

void ImportRun::ImportLine(size_t index, FileSummary* summary) {
  RunContext& r = *run_;
  // The line's operations are one step of the group: committed with it, or
  // not at all. Every line is, those skipped before any operation too, so
  // that its reject entry is written with the commit that covers it.
  group_.LineStarts();
  line_in_hand_ = true;
  line_abandoned_ = false;
  line_writes_before_ = r.access_state.WritesDone;
  if ((index == kSelfEmployment || index == kCommissions) && group_.open() && !replaying_) {
    payees_ahead_.BeforeIncomeLine(r.import, &reader_, kInputFiles[index].input_table, line_, group_.number());
  }
  FileSummary tally;  // what this line counts
  std::vector<ValueFinding> values;  // its values to check
  if (record_key_ == std::string(kRecordKeyLength, ' ')) {
    tally.Skip(SkipReason::kBlankKey);
  } else if (record_key_.compare(0, kFiscalCodeLength, std::string(kFiscalCodeLength, ' ')) == 0) {
    // A blank fiscal code names nobody: lines of that key would all go to
    // one agent or payee.
    tally.Skip(SkipReason::kBlankFiscalCode);
  } else if (RefusedForValues(index, &values)) {
    // Every field was looked at before anything of the line was written.
    tally.Skip(SkipReason::kValueToCheck);
  } else if (index == kAgents) {
    ImportAgentRecord(&tally);
  } else if (index == kPayees) {
    ImportPayeeRecord(&tally);
  } else {
    ImportIncomeRecord(index, &tally);
  }
  line_in_hand_ = false;
  if (replay_pending_) {
    // Its group failed while the line waited (which commits first): the
    // line is done again with the group's other lines, and what it wrote
    // since is undone.
    if (group_.open()) UndoLineWork();
    return;
  }
  if (group_failed_) {
    // The group failed while the line waited for a lock or a person (which
    // commits first): the line went no further, whatever it counted.
    LineNotReached(summary);
    return;
  }
  if (line_abandoned_) {
    // Its first writes went with a commit made while it waited: what it
    // wrote is undone, and it counts as not saved.
    UndoLineWork();
    held_agent_key_.clear();
    tally = FileSummary();
    tally.Skip(SkipReason::kNotSaved);
  }
  // Its values to check are listed when it was stored, or refused for
  // them; a line skipped for another reason is judged when it comes again.
  const std::optional<SkipReason> skip = tally.SkipOfLine();
  if (skip && *skip != SkipReason::kValueToCheck) values.clear();
  if (!skip) tally.values_to_check = values.size();
  if (index == kPayees) NotePayeeLine(tally);
  summary->Add(tally);
  ended_line_ = line_;
  if (group_.open()) {
    // Counted, but stored (or its skip final) only with its group.
    ledger_.Add(index, line_, reader_.raw(), record_key_, tally, std::move(values));
    // The file's last line: a commit that its end brings (a full group)
    // records the file as complete with its last lines, as the end of the
    // file would; a crash then never leaves it stored whole but not so
    // recorded.
    completing_file_ = reader_.AtLastRecord() && !Stopping();
    group_.LineEnds();
    completing_file_ = false;
    return;
  }
  // Without units of work the line was committed as it went.
  if (skip) r.rejects.Add(kInputFiles[index].name, line_, reader_.raw(), record_key_, *skip);
  r.rejects.AddValues(kInputFiles[index].name, line_, values, skip.has_value());
  completing_file_ = reader_.AtLastRecord() && !Stopping();
  RecordGroup();
  completing_file_ = false;
}

bool ImportRun::RefusedForValues(size_t index, std::vector<ValueFinding>* values) {
  const int16_t input_table = kInputFiles[index].input_table;
  *values = FindValuesToCheck(run_->area_set.Area(input_table), input_table);
  for (ValueFinding& v : *values) v.field = field_codes_.CodeAt(input_table, v.first_column);
  return strict_values_ && !values->empty();
}

void ImportRun::LineNotReached(FileSummary* summary) {
  summary->Skip(SkipReason::kNotReached);
  run_->rejects.Add(kInputFiles[file_].name, line_, reader_.raw(), record_key_, SkipReason::kNotReached);
}

void ImportRun::InputUnreadable(size_t index, const Status& why) {
  FileSummary& summary = run_->summary.file(index);
  summary.read_error = why.ToString();
  // The lines not read are owed: counted as not reached (they cannot be
  // copied to a reject file), and a resumed run reads them.
  const uint64_t size = static_cast<uint64_t>(record_sizes_[index] > 0 ? record_sizes_[index] : 1);
  const uint64_t past = std::max<uint64_t>(line_, resume_past_[index] == UINT64_MAX ? 0 : resume_past_[index]);
  // Whole records only: a last byte 26 (or a cut last record) is no line.
  const uint64_t lines_in_file = reader_.file_size() / size;
  const uint64_t unread = lines_in_file > past ? lines_in_file - past : 0;
  summary.lines_read += unread;
  summary.skipped[static_cast<size_t>(SkipReason::kNotReached)] += unread;
  if (unread > 0) run_->rejects.NotReachedRange(kInputFiles[index].name, past + 1, past + unread);
  if (input_failed_ || group_failed_) return;
  input_failed_ = true;
  problem_ = std::string("the input file ") + kInputFiles[index].name + " could not be read " +
             (line_ == 0 ? std::string("at all") : "after line " + std::to_string(line_)) + ": " + why.ToString() +
             "; the lines before are stored, the others are not: mend the cause, then finish the run with "
             "zefora --resume";
}

bool ImportRun::Stopping() const {
  return StopRequested() || group_failed_ || input_failed_ || ended_by_message_;
}

bool ImportRun::LineHasWritten() const {
  return line_in_hand_ && run_->access_state.WritesDone != line_writes_before_;
}

void ImportRun::UndoLineWork() {
  group_.UndoLine();
  run_->import.numbering.Forget();  // the undone step may have stored the number remembered
  line_writes_before_ = run_->access_state.WritesDone;
}

void ImportRun::CommitBeforeWaiting() {
  if (!group_.open() || committing_) return;
  // What the line in hand wrote cannot be committed without the rest of it,
  // nor kept in a transaction that holds others back while this run waits:
  // it is undone, and the line is abandoned.
  if (LineHasWritten()) {
    UndoLineWork();
    line_abandoned_ = true;
  }
  CommitGroup();
  if (!group_failed_ && line_in_hand_) group_.LineStarts();
}

void ImportRun::BeforeGroupCommit() {
  RunContext& r = *run_;
  committing_ = true;
  // The group's reject lines are durable before its commit, and the
  // progress record committed with it names how far the reject files go.
  ledger_.WriteRejects(&r.rejects);
  r.rejects.Sync();
  RecordGroup();
}

void ImportRun::AfterGroupCommit(bool committed) {
  RunContext& r = *run_;
  committing_ = false;
  // The agent's lock is given back with the commit (or the unit is gone).
  r.import.numbering.Forget();
  if (committed) {
    ledger_.Clear();
    r.rejects.MarkCommitted();
    completion_in_group_ = false;
    refused_payees_committed_ = refused_payees_;
    history_status_committed_ = history_status_;
    if (progress_ != nullptr) progress_status_committed_ = progress_->status();
    return;
  }
  if (completion_in_group_) {
    // The record of the file's completion went back with the group.
    history_.files[file_].completed = false;
    completion_recorded_ = false;
    completion_in_group_ = false;
    if (progress_ != nullptr) progress_->FileCompletionUndone(file_);
  }
  const uint64_t lost = ledger_.size();
  r.rejects.BackToCommitted();
  if (group_.refused_ahead() && !replaying_ && !group_failed_ && !ended_by_message_) {
    StartReplay();
    return;
  }
  ledger_.TakeBack(&r.summary, &r.rejects);
  if (group_failed_) return;
  group_failed_ = true;
  if (group_.withheld()) {
    problem_ = "the last " + std::to_string(lost) +
               " lines read were not committed, because lock files they were written under were taken away "
               "while held (" + Cp1252ToUtf8(group_.error()) +
               "); they are not stored (the lines before them are): keep the lock folder in place, then finish "
               "the run with zefora --resume";
    return;
  }
  problem_ = "the archives refused to commit the last " + std::to_string(lost) +
             " lines read, which are not stored (the lines before them are): " + Cp1252ToUtf8(group_.error()) +
             "; mend the cause, then finish the run with zefora --resume";
}

void ImportRun::StartReplay() {
  RunContext& r = *run_;
  replay_from_ = ledger_.first_line();
  if (replay_from_ == 0 || (line_in_hand_ && line_ < replay_from_)) replay_from_ = line_in_hand_ ? line_ : 0;
  ledger_.Forget(&r.summary);
  refused_payees_ = refused_payees_committed_;
  history_status_ = history_status_committed_;
  if (progress_ != nullptr) progress_->FailureUndone(progress_status_committed_);
  if (replay_from_ == 0) return;  // the group held no line
  replay_to_ = line_;
  replay_pending_ = true;
  replaying_ = true;
  group_.SendAhead(false);
  r.log.Write("a write sent ahead was refused: lines " + std::to_string(replay_from_) + "-" +
              std::to_string(replay_to_) + " of " + kInputFiles[file_].name + " are done again one at a time");
}

void ImportRun::GoBackForReplay() {
  replay_pending_ = false;
  FileSummary& summary = run_->summary.file(file_);
  summary.lines_read -= line_ - (replay_from_ - 1);
  line_ = replay_from_ - 1;
  ended_line_ = line_;
  reader_.GoBackTo(replay_from_);  // a failure stops the reading: the file is then unreadable from there
}

void ImportRun::ReplayLineEnds() {
  if (!replaying_) return;
  completing_file_ = reader_.AtLastRecord() && !Stopping();
  CommitGroup();
  completing_file_ = false;
  if (line_ < replay_to_ && !group_failed_) return;
  replaying_ = false;
  group_.SendAhead(true);
}

void ImportRun::StartJournal() {
  RunContext& r = *run_;
  // A run without an entry in the archive's history has no id to be
  // undone by.
  if (!history_on_) return;
  undoable_runs_ = UndoableRuns(&r.user_management);
  journal_begun_ = true;
  Status s = BeginRunJournal(&r.db_sql, history_.run_id, undoable_runs_);
  if (!s.ok()) r.env->WriteError("zefora: " + s.ToString() + ": this run cannot be undone\n");
}

void ImportRun::EndJournal() {
  if (!journal_begun_) return;
  Status s = KeepRunJournals(&run_->db_sql, undoable_runs_);
  if (!s.ok()) run_->env->WriteError("zefora: " + s.ToString() + "\n");
}

void ImportRun::RecordGroup() {
  if (progress_ == nullptr) return;
  const RejectFiles& rejects = run_->rejects;
  progress_->RejectsKept(rejects.windows_folder(), rejects.CurrentLengths());
  if (ended_line_ == 0) return;
  if (completing_file_) progress_->FileCompletes(file_);
  progress_->LinesStored(file_, ended_line_);
  RecordHistory();
}

void ImportRun::RecordHistory() {
  if (!history_on_) return;
  RunContext& r = *run_;
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    const FileSummary& f = r.summary.file(i);
    const RunHistoryFile& before = history_base_[i];
    RunHistoryFile& file = history_.files[i];
    const uint64_t not_reached = f.skipped[static_cast<size_t>(SkipReason::kNotReached)];
    file.imported = before.imported + f.agents_created + f.agents_updated + f.payees_created + f.payees_updated +
                    f.income_added + f.commissions_added;
    file.skipped = before.skipped + f.skipped_of(SkipClass::kDataRule) + f.skipped_of(SkipClass::kNeedsAction) -
                   not_reached;
    file.lines_done = file.imported + file.skipped;
    file.not_reached = not_reached;
  }
  RecmanComponent* component = r.db_sql.component();
  Status s;
  if (completing_file_ && !completion_recorded_) {
    completion_recorded_ = true;
    completion_in_group_ = group_.open();
    history_.files[file_].completed = true;
    // A file of which no line went in (none at all, or every one skipped)
    // stored nothing that a second import could store twice.
    if (history_.files[file_].imported > 0) {
      CompletedImport done;
      done.file_name = kInputFiles[file_].name;
      done.input = history_.files[file_].input;
      done.archive = history_.archive;
      done.run_id = history_.run_id;
      done.input_folder = history_.input_folder;
      done.when = LocalTimeText(r.env);
      s = PutCompletedImport(component, done);
    }
  }
  Status written = PutRunHistory(component, history_);
  if (s.ok()) s = written;
  if (!s.ok() && history_status_.ok()) history_status_ = s;
}

void ImportRun::RecordFileCompleted() {
  if (progress_ == nullptr) return;
  progress_->FileCompleted(file_);
  completing_file_ = true;
  RecordHistory();
  completing_file_ = false;
}

void ImportRun::EndHistory(const char* status, bool finished) {
  if (!history_on_ || run_->db_sql.component() == nullptr) return;
  history_.status = status;
  history_.finished = finished;
  history_.ended = LocalTimeText(run_->env);
  RecordHistory();
  history_on_ = false;
  // A refused commit, or a progress record that could not be written, has
  // said already why the archives refuse writes.
  const bool said = group_failed_ || (progress_ != nullptr && !progress_->status().ok());
  if (!history_status_.ok() && !said) {
    run_->env->WriteError("zefora: the archive's history of runs misses part of this run: " +
                          history_status_.ToString() + "\n");
  }
}

void ImportRun::BeginHistory(const std::array<InputIdentity, 4>& inputs, const std::string& input_host_folder,
                             const std::string& interrupted) {
  RunContext& r = *run_;
  bool any = false;
  for (const InputIdentity& input : inputs) any = any || input.present;
  if (!any || r.db_sql.component() == nullptr) return;
  RunHistoryEntry before;
  if (!interrupted.empty() && GetRunHistory(r.db_sql.component(), interrupted, &before).ok()) {
    // The run goes on under the id of the run it finishes, counting on
    // from where its entry stood.
    history_ = before;
    ++history_.resumes;
    history_.status = "running";
    history_.finished = false;
    history_.ended.clear();
    for (size_t i = 0; i < history_base_.size(); ++i) {
      history_base_[i] = before.files[i];
      history_base_[i].not_reached = 0;
    }
    r.summary.run_id = history_.run_id;
    r.log.set_run_id(history_.run_id);
    r.log.Write("resumes run " + history_.run_id);
    r.summary.resumed = true;
  } else {
    history_ = RunHistoryEntry();
    history_.run_id = r.summary.run_id;
    history_.archive = r.access_state.SysNumArc;
    history_.input_folder = parameters_.InputFilePath("");
    history_.input_host_folder = input_host_folder;
    history_.started = LocalTimeText(r.env);
    for (size_t i = 0; i < inputs.size(); ++i) history_.files[i].input = inputs[i];
  }
  if (history_.run_id.empty()) return;
  history_on_ = true;
  if (progress_ != nullptr) progress_->IdentifiedAs(history_.run_id);
  RecordHistory();
}

bool ImportRun::ImportedBefore(const std::array<InputIdentity, 4>& inputs) {
  RunContext& r = *run_;
  if (r.options.again || ImportAgainAllowed(&r.user_management)) return false;
  RecmanComponent* component = r.db_sql.component();
  if (component == nullptr) return false;
  std::vector<std::string> refusals;
  for (size_t i : {kSelfEmployment, kCommissions}) {
    // A file without a line adds nothing.
    if (!inputs[i].present || inputs[i].size < static_cast<uint64_t>(record_sizes_[i])) continue;
    const std::string file = std::string(kInputFiles[i].name) + " (" +
                             Cp1252ToUtf8(parameters_.InputFilePath(kInputFiles[i].name)) + ", " +
                             std::to_string(inputs[i].size) + " bytes)";
    CompletedImport done;
    Status s = FindCompletedImport(component, kInputFiles[i].name, inputs[i], &done);
    if (s.IsNotFound()) continue;
    // What a run taken back (zefora-archive undo) stored is gone.
    RunHistoryEntry importer;
    if (s.ok() && GetRunHistory(component, done.run_id, &importer).ok() && !importer.undone.empty()) continue;
    if (!s.ok()) {
      refusals.push_back("whether the input file " + file + " was imported before cannot be told: " + s.ToString());
      r.summary.refused_files.push_back({kInputFiles[i].name, refusals.back()});
      continue;
    }
    refusals.push_back("the input file " + file + " was imported completely into archive " + done.archive +
                       " on " + done.when + " by run " + done.run_id + " from the folder " +
                       Cp1252ToUtf8(done.input_folder) + "; importing it again would add each of its lines a "
                       "second time");
    r.summary.refused_files.push_back({kInputFiles[i].name, refusals.back()});
  }
  if (refusals.empty()) return false;
  problem_.clear();
  for (const std::string& refusal : refusals) {
    r.log.Write("input file refused: " + refusal);
    problem_ += (problem_.empty() ? "" : "\nzefora: ") + refusal;
  }
  problem_ += "\nzefora: nothing was imported; to import the file(s) again all the same, run with --again (or set "
              "the program attribute ImportAgain)";
  return true;
}

bool ImportRun::AddsWhileUnderWay(const std::array<InputIdentity, 4>& inputs) {
  RunContext& r = *run_;
  if (r.options.again || ImportAgainAllowed(&r.user_management)) return false;
  for (size_t i : {kSelfEmployment, kCommissions}) {
    if (inputs[i].present && inputs[i].size >= static_cast<uint64_t>(record_sizes_[i])) return true;
  }
  return false;
}

void ImportRun::ConnectGroupHooks() {
  group_.BeforeCommit = [this] { BeforeGroupCommit(); };
  group_.AfterCommit = [this](bool committed) { AfterGroupCommit(committed); };
  // Work done under a lock file that was taken away meanwhile (its folder
  // removed) may have been done by another workstation too: never committed.
  group_.MayCommit = [this] { return run_->lock_files.CheckHeldLocks(); };
}

bool ImportRun::StartProgress(RunOutcome* outcome) {
  RunContext& r = *run_;
  const bool resume = r.options.resume;
  std::array<InputIdentity, 4> inputs{};
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    std::string host_path;
    Status s = r.drives.ToHostPath(parameters_.InputFilePath(kInputFiles[i].name), &host_path);
    // The check read the file already (and took its identity then): no
    // second pass over it before its first line.
    if (s.ok() && checked_inputs_[i].present) {
      inputs[i] = checked_inputs_[i];
    } else if (s.ok()) {
      s = IdentifyInputFile(r.env, host_path, &inputs[i], [this] { return StopRequested(); });
    }
    if (!s.ok() && StopRequested()) {
      // Stopped before the first line: the run ends here.
      *outcome = RunOutcome::kStopped;
      return false;
    }
    if (!s.ok()) {
      // The import itself reports an unreadable file; the run just cannot
      // be resumed.
      if (resume) {
        problem_ = "cannot resume: " + s.ToString();
        *outcome = RunOutcome::kFilesRefused;
        return false;
      }
      // An input file that is there but cannot be read stops the run before
      // any line is imported.
      problem_ = std::string("the input file ") + kInputFiles[i].name + " cannot be read (" + s.ToString() +
                 "); nothing was imported: mend the cause and start the run again";
      *outcome = RunOutcome::kFailed;
      return false;
    }
  }
  // A preview keeps no progress: its lines go to the reject lines it keeps
  // in memory, group by group, as a run's go to the reject files. It refuses
  // what the run would refuse.
  if (r.options.preview) {
    if (ImportedBefore(inputs)) {
      *outcome = RunOutcome::kFilesRefused;
      return false;
    }
    ConnectGroupHooks();
    return true;
  }
  std::string current_folder;
  r.drives.CurrentFolder(&current_folder);
  const std::string archive = r.access_state.SysNumArc;
  RunIdentity identity;
  Status s = IdentifyRun(r.env, r.drives, current_folder, parameters_.InputFilePath(""), archive, &identity);
  if (!s.ok()) {
    // Folders that the drives do not lead to: the import itself says so.
    r.env->WriteError("zefora: no progress record for this run: " + s.ToString() + "\n");
    if (!resume) return true;
    problem_ = "cannot resume: " + s.ToString();
    *outcome = RunOutcome::kFilesRefused;
    return false;
  }
  // CU-AUT and CU-PRO files imported completely before are refused before
  // the progress record is touched (it may be an interrupted run's).
  if (!resume && ImportedBefore(inputs)) {
    *outcome = RunOutcome::kFilesRefused;
    return false;
  }
  progress_ = std::make_unique<RunProgress>(&r.db_sql, RunProgress::RecordName(identity, inputs), identity);
  ConnectGroupHooks();

  const std::string these_files = "these input files (" + Cp1252ToUtf8(parameters_.InputFilePath("")) +
                                  ") into archive " + archive;
  Status claim = ClaimProgress(r, progress_.get());
  if (!claim.ok()) {
    const std::string why = claim.IsBusy() ? "another run of " + these_files + " is under way, on this or another "
                                             "workstation (it holds " + progress_->ClaimFileName() + ")"
                                           : "its lock file cannot be made (" + claim.ToString() + ")";
    if (resume) {
      problem_ = "cannot resume: " + why + "; nothing was imported" +
                 (claim.IsBusy() ? " (resume once that run has ended)" : "");
      *outcome = claim.IsBusy() ? RunOutcome::kFilesRefused : RunOutcome::kSetupFailed;
      return false;
    }
    // CU-AUT and CU-PRO lines add records: imported by two runs at once,
    // each would be stored twice.
    if (claim.IsBusy() && AddsWhileUnderWay(inputs)) {
      problem_ = "another run of " + these_files + " is under way, on this or another workstation (it holds " +
                 progress_->ClaimFileName() + "); importing the same income or commission files at the same "
                 "time would add each of their lines twice\nzefora: nothing was imported; to import the file(s) "
                 "all the same, run with --again (or set the program attribute ImportAgain)";
      *outcome = RunOutcome::kFilesRefused;
      return false;
    }
    // The record stays the other run's (or an interrupted run's): a later
    // resume finishes that run. This run goes on, and says at its end that
    // it cannot be resumed. A lock folder that cannot be used ends the run
    // before its first line anyway (every line needs a lock file there).
    const std::string declined = "the progress of this run is not recorded: " + why;
    progress_->Decline(claim.IsBusy() ? Status::Busy(declined) : Status::IoError(declined));
    BeginHistory(inputs, identity.input_folder, "");
    return true;
  }

  if (!resume) {
    // A failure stays in progress_->status(), said once at the end of the
    // run (unless a refused commit, which says how to finish, ends it).
    progress_->RejectsKept(r.rejects.windows_folder(), {});
    BeginHistory(inputs, identity.input_folder, "");
    progress_->Begin(inputs);
    progress_begun_ = progress_->status().ok();
    return true;
  }
  RunProgressState before;
  s = progress_->Load(&before);
  if (s.IsNotFound()) {
    problem_ = "cannot resume: no interrupted run of " + these_files +
               " was found; nothing was imported (an input file may have changed since that run, the run may "
               "have stopped before it stored its first lines, or it was begun by an earlier version of the "
               "program: to import the files, run without --resume)";
    *outcome = RunOutcome::kFilesRefused;
    return false;
  }
  if (!s.ok()) {
    problem_ = "cannot resume: " + s.ToString();
    *outcome = RunOutcome::kFilesRefused;
    return false;
  }
  if (before.finished) {
    problem_ = "nothing to resume: the last run of " + these_files +
               " finished; nothing was imported (a run stopped before it began importing stored nothing: start it "
               "again without --resume)";
    *outcome = RunOutcome::kFilesRefused;
    return false;
  }
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    if (!(before.inputs[i] == inputs[i])) {
      problem_ = std::string("cannot resume: the input file ") + kInputFiles[i].name +
                 " is not the one the interrupted run read (its size or content changed); nothing was imported";
      *outcome = RunOutcome::kFilesRefused;
      return false;
    }
  }
  // A file read to its end is passed over whole.
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    resume_past_[i] = before.files[i].completed ? UINT64_MAX : before.files[i].lines_done;
  }
  progress_begun_ = true;
  // The reject files go on in the interrupted run's folder, as its last
  // commit left them: each line is in them once, whichever run read it.
  std::string reject_host;
  if (!before.reject_folder.empty() && r.drives.ToHostPath(before.reject_folder, &reject_host).ok()) {
    r.rejects.ContinueIn(reject_host, before.reject_folder, before.reject_lengths);
    r.summary.earlier_needs_action = r.rejects.earlier_needs_action();
  }
  BeginHistory(inputs, identity.input_folder, before.run_id);
  return true;
}

void ImportRun::CommitGroup() {
  if (group_failed_ || committing_) return;
  group_.Commit();  // AfterGroupCommit takes what it answers
}

bool ImportRun::NumberingMayGoOn(uint64_t started_ms) const {
  return run_->env->TickCountMs() - started_ms < kNumberingTimeLimitMs && !StopRequested();
}

std::string ImportRun::RecordKey(int16_t input_table) {
  ClsRs* area = run_->area_set.Area(input_table);
  if (area == nullptr) return std::string(kRecordKeyLength, ' ');
  std::string fiscal_code = area->CampoString(kFiscalCodeIprg, kFiscalCodeLength);
  size_t first = fiscal_code.find_first_not_of(' ');
  fiscal_code = first == std::string::npos ? std::string() : fiscal_code.substr(first);
  fiscal_code.resize(kFiscalCodeLength, ' ');
  return fiscal_code + area->CampoString(kKeyTypeIprg, 1);
}

// ---- the records ----

void ImportRun::ImportAgentRecord(FileSummary* summary) {
  int16_t found = FindAgent();
  Display(kDisplayPrefixes[kAgents]);
  if (found == 0) {
    UpdateExistingAgent(summary);
    return;
  }
  // An agent new to this run. Another workstation may be creating the same
  // one: under the lock of its key, look again, and create it only when it
  // is still missing.
  if (!LockNewRecordKey(kAgentTable)) {
    summary->Skip(SkipReason::kLockRefused);
    return;
  }
  if (FindAgent() == 0) {
    UpdateExistingAgent(summary);
  } else {
    CreateAgent(summary);
  }
  UnlockNewRecordKey(kAgentTable);
}

void ImportRun::CreateAgent(FileSummary* summary) {
  RunContext& r = *run_;
  // An agent stored under another key 3 than the line's could never be
  // found again: each line of it would create it anew, and its income lines
  // would not find it. Such a line is refused before anything is written.
  if (NewAgentSearchKey(r.import) != record_key_) {
    summary->Skip(SkipReason::kKeyNotStorable);
    return;
  }
  const uint64_t started = r.env->TickCountMs();
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1 && FindAgent() == 0) {
      UpdateExistingAgent(summary);
      return;
    }
    // The next number, created and locked by LockRecord.
    r.current.TabCorrente = kAgentTable;
    int32_t number = NextNumber("9999");
    r.record_areas.SetKeyPadre(kAgentTable, FormatWithZeros(number, 4));
    if (number < 1 || number > kHighestAgent) {
      summary->Skip(SkipReason::kNoFreeNumber);
      return;
    }
    // The lock creates the agent, and the importer fills it: both are one
    // step of the line's unit of work, which no other workstation sees
    // before it is committed. When the creation or the fill does not go
    // through, the step is undone, so that no record holding only its key
    // is ever left.
    int16_t lock = LockAgent(true);
    ImportResult result = ImportResult::kNotSaved;
    if (lock == 4) {
      r.form.MyForm()->BufState(ClsFrm::kNewRecords);
      result = ImportNewAgent(r.import);
    }
    if (lock == RecordLocks::kCreatedNotLocked || (lock == 4 && result != ImportResult::kSaved)) {
      group_.UndoLine();
    }
    UnlockAgent();
    if (lock == 4) {
      Count(result, Work::kCreate, &summary->agents_created, summary);
      return;
    }
    // Any other answer may mean that another workstation has just created
    // an agent under this number: the insert found it (5), it is in use
    // (84, or 999 when the new record's lock was refused), it was already
    // there when the lock read it (0), or its file was busy (85). The line
    // is then numbered again, so that it is not lost.
    bool taken = lock == 0 || lock == kDuplicateKey || lock == btr_status::kRecordInUse ||
                 lock == RecordLocks::kCreatedNotLocked || lock == kFileInUse;
    // A lock folder that cannot be used (reported once) refuses every
    // number alike: numbering again would only wait.
    if (!taken || LockFolderUnusable()) {
      summary->Skip(SkipReason::kLockRefused);
      return;
    }
    if (!NumberingMayGoOn(started)) {
      summary->Skip(SkipReason::kNumberingTimedOut);
      return;
    }
  }
}

void ImportRun::UpdateExistingAgent(FileSummary* summary) {
  RunContext& r = *run_;
  // Its status record, then the update under its lock.
  ReadAgentStatus();
  if (LockExistingAgent(false) == 0) {
    r.form.MyForm()->BufState(ClsFrm::kExistingRecords);
    Count(UpdateAgent(r.import), Work::kUpdate, &summary->agents_updated, summary);
  } else {
    summary->Skip(SkipReason::kLockRefused);
  }
  UnlockAgent();
}

void ImportRun::ImportPayeeRecord(FileSummary* summary) {
  Display(kDisplayPrefixes[kPayees]);
  if (FindPayee() == 0) {
    UpdateFoundPayee(summary);
    return;
  }
  // A payee new to this run. Another workstation may be creating the same
  // one: under the lock of its key, look again, and create it only when it
  // is still missing.
  if (!LockNewRecordKey(kPayeeTable)) {
    summary->Skip(SkipReason::kLockRefused);
    return;
  }
  if (FindPayee() == 0) {
    UpdateFoundPayee(summary);
  } else {
    CreatePayee(summary);
  }
  UnlockNewRecordKey(kPayeeTable);
}

void ImportRun::UpdateFoundPayee(FileSummary* summary) {
  RunContext& r = *run_;
  r.form.MyForm()->BufState(ClsFrm::kExistingRecords);
  Count(UpdatePayee(r.import), Work::kUpdate, &summary->payees_updated, summary);
}

void ImportRun::CreatePayee(FileSummary* summary) {
  RunContext& r = *run_;
  const uint64_t started = r.env->TickCountMs();
  while (true) {
    // The next number; payees take no record lock.
    r.current.TabCorrente = kPayeeTable;
    int32_t number = NextNumber("99999");
    std::string number_text = FormatWithZeros(number, 5);
    r.record_areas.SetKeyPadre(kPayeeTable, number_text);
    if (number < 1 || number > kHighestPayee) {
      if (number > kHighestPayee) r.messages.ShowMessage(kMsgNoFreeNumber, "Percipienti");
      summary->Skip(SkipReason::kNoFreeNumber);
      return;
    }
    r.form.MyForm()->BufState(ClsFrm::kNewRecords);
    ImportResult result = ImportNewPayee(r.import);
    // When another workstation took the number between the numbering read
    // and the insert, the insert is refused: the line is numbered again
    // rather than lost.
    if (result == ImportResult::kNotSaved && PayeeNumberTaken(number_text)) {
      if (NumberingMayGoOn(started)) continue;
      summary->Skip(SkipReason::kNumberingTimedOut);
      return;
    }
    Count(result, Work::kCreate, &summary->payees_created, summary);
    return;
  }
}

void ImportRun::ImportIncomeRecord(size_t index, FileSummary* summary) {
  RunContext& r = *run_;
  const bool self_employment = index == kSelfEmployment;
  // Consecutive lines of one agent: the agent found and locked by the
  // previous line is still held, and need not be looked for again.
  const bool held = AgentHeldSinceLastLine();
  held_agent_key_.clear();
  // The number given under the agent by the previous line holds only while
  // nobody else can have stored or removed one under it since: the agent
  // held without a break in this unit (every writer of its income and
  // commission records takes its record lock first, docs/storage.md).
  if (!held) r.import.numbering.Forget();
  if (!held && FindAgent() != 0) {
    summary->Skip(SkipReason::kUnknownAgent);
    return;
  }
  Display(kDisplayPrefixes[index]);

  int16_t not_found = ReadAgentStatus();
  int mark = self_employment ? kSelfEmploymentMark : kCommissionMark;
  if (r.record_areas.GetRecordPart(kStatusTable, mark, 1) == "X") {
    summary->Skip(SkipReason::kMarked);
    return;
  }

  // A payee whose own line this run refused: the line waits with it.
  if (NamesRefusedPayee(index)) {
    summary->Skip(SkipReason::kPayeeNotImported);
    return;
  }

  if (LockExistingAgent(true) == 0) {
    held_agent_key_ = record_key_;
    held_agent_group_ = group_.number();
    bool payee_found = false;
    ImportResult result =
        self_employment ? ImportSelfEmployment(r.import, &payee_found) : ImportCommission(r.import, &payee_found);
    // The record and the marks it puts on the agent's status record are one
    // unit: when the status record is refused, the line is undone whole and
    // a stored record counts as not saved.
    if (!WriteAgentStatus(not_found != 0)) {
      UndoLineWork();
      if (result == ImportResult::kSaved) result = ImportResult::kNotSaved;
      // What the undo gave back is not known here: the next line of this
      // agent takes its lock again.
      held_agent_key_.clear();
    }
    Count(result, Work::kCreate, self_employment ? &summary->income_added : &summary->commissions_added, summary);
    if (result == ImportResult::kSaved && !payee_found) ++summary->without_payee;
  } else {
    summary->Skip(SkipReason::kLockRefused);
  }
  UnlockAgent();
}

bool ImportRun::WriteAgentStatus(bool new_record) {
  RunContext& r = *run_;
  // The agent's status record takes the import stamp.
  r.current.TabCorrente = kStatusTable;
  StampImport(r.import);
  if (new_record) return r.save.InsertRecord();
  // Read at the start of this line; what another workstation wrote since is
  // kept (only this line's changes go on it).
  return r.save.UpdateRecordAsRead();
}

void ImportRun::NotePayeeLine(const FileSummary& tally) {
  std::optional<SkipReason> reason = tally.SkipOfLine();
  if (reason && InfoOf(*reason).skip_class == SkipClass::kNeedsAction) {
    refused_payees_.Add(PayeeLineKeys(run_->import));
  }
}

bool ImportRun::NamesRefusedPayee(size_t index) {
  if (refused_payees_.empty()) return false;
  return refused_payees_.Names(ReadPayeeKeys(run_->import, kInputFiles[index].input_table));
}

// ---- helpers ----

int16_t ImportRun::FindAgent() {
  RunContext& r = *run_;
  r.current.TabCorrente = CurrentTable::TabRadice;
  std::string position, key_found;
  int16_t status = r.access.BtrGetEqual(&position, kKey3, record_key_, &key_found);
  if (status == 0) r.record_areas.SetKeyPadre(kAgentTable, r.keys.FormKeyRoot());
  return status;
}

int16_t ImportRun::FindPayee() {
  RunContext& r = *run_;
  r.current.TabCorrente = kPayeeTable;
  std::string position, key_found;
  int16_t status = r.access.BtrGetEqual(&position, kKey3, record_key_, &key_found);
  if (status == 0) r.record_areas.SetKeyPadre(kPayeeTable, r.keys.FormKeyRoot());
  return status;
}

std::string ImportRun::NewRecordLockKey(int16_t table) const {
  return record_key_ + "-T" + FormatWithZeros(table, 3);
}

bool ImportRun::LockNewRecordKey(int16_t table) {
  RunContext& r = *run_;
  const std::string lock_key = NewRecordLockKey(table);
  for (int waited = 0;; waited += kNewKeyLockPollMs) {
    const bool last = waited >= kNewKeyLockWaitMs || StopRequested();
    r.current.TabCorrente = table;
    r.access_state.NoMsgLock = !last;
    int16_t granted = r.lock_files.LockOperation(lock_key, 0, 0, "");
    r.access_state.NoMsgLock = false;
    if (granted != 0) return true;
    // Only a lock that another workstation holds is worth waiting for; a
    // lock folder that cannot be used has been reported once and does not
    // get better by asking again.
    if (last || r.lock_files.last_refusal() != LockFiles::Refusal::kHeld) return false;
    if (waited == 0) {
      CommitBeforeWaiting();
      if (group_failed_) return false;
    }
    r.env->SleepMs(kNewKeyLockPollMs);
  }
}

void ImportRun::UnlockNewRecordKey(int16_t table) {
  run_->current.TabCorrente = table;
  run_->access.ReleaseLockFile(NewRecordLockKey(table));
}

bool ImportRun::PayeeNumberTaken(const std::string& number) {
  run_->current.TabCorrente = kPayeeTable;
  std::string key_found;
  return run_->access.BtrGetEqualKey(kKey1, number, &key_found) == 0;
}

int32_t ImportRun::NextNumber(const std::string& limit) {
  std::string key = limit, position, key_found;
  int16_t status = run_->access.BtrGetLessThan(&position, kKey1, &key, &key_found);
  if (status == 0) return static_cast<int32_t>(TextToNumber(key_found)) + 1;
  if (status == 4 || status == 9) return 1;
  return 0;
}

int16_t ImportRun::ReadAgentStatus() {
  RunContext& r = *run_;
  r.record_areas.ClearArea(kStatusTable);
  r.record_areas.ClearBtrRecIdx(kStatusTable);
  r.record_areas.ResetAreaUpd(kStatusTable);
  r.current.TabCorrente = kStatusTable;
  int16_t not_found = 0;
  r.keys.ReadByKey(kKey1, &not_found);
  return not_found;
}

bool ImportRun::AgentHeldSinceLastLine() const {
  return group_.open() && group_.number() == held_agent_group_ && !held_agent_key_.empty() &&
         held_agent_key_ == record_key_;
}

int16_t ImportRun::LockAgent(bool quiet) {
  RunContext& r = *run_;
  r.current.TabCorrente = kAgentTable;
  if (quiet) r.access_state.NoMsgLock = true;
  int16_t status = r.locks.LockRecord(0, 0, "");
  r.access_state.NoMsgLock = false;
  return status;
}

int16_t ImportRun::LockExistingAgent(bool quiet) {
  const uint64_t started = run_->env->TickCountMs();
  for (bool waited = false;; waited = true) {
    const bool last = run_->env->TickCountMs() - started >= kAgentLockWaitMs || StopRequested();
    int16_t status = LockAgent(quiet || !last);
    if (status == btr_status::kKeyNotFound || status == RecordLocks::kCreatedNotLocked) {
      // The agent was deleted since it was found, and the lock made a record
      // holding only its number in its place: undone, so that no such record
      // is ever stored; the line is refused.
      UndoLineWork();
      return status;
    }
    // Only another workstation's lock is worth waiting for.
    if (status != btr_status::kRecordInUse || last || LockFolderUnusable()) return status;
    UnlockAgent();
    if (!waited) {
      CommitBeforeWaiting();
      if (group_failed_) return status;
    }
    run_->env->SleepMs(kAgentLockPollMs);
  }
}

void ImportRun::UnlockAgent() {
  run_->current.TabCorrente = kAgentTable;
  run_->locks.UnlockRecord(0, 0, "");
  // Outside a unit the lock is given back at once.
  if (!group_.open()) run_->import.numbering.Forget();
}

void ImportRun::Display(const char* prefix) { run_->progress.DisplayFormElabora(prefix + record_key_); }

bool ImportRun::LockFolderUnusable() const {
  return run_->lock_files.last_refusal() == LockFiles::Refusal::kUnusable;
}

bool ImportRun::StopRequested() const { return PendingStopSignal() != 0 || run_->program_exit.under_way(); }

}  // namespace zefora
