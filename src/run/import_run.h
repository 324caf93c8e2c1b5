// ImportRun (ZEFORA_): ImportAsciiFiles, the whole work of the program: the
// set-up of the run, the check of the four input files and their import,
// record by record, in the order CU-ANA, PERC-ANA, CU-AUT, CU-PRO.
//
// For every input record the run reads the record key (fiscal code and
// type), finds the withholding agent or payee it names, numbers new agents
// and payees, takes the agent's record lock and hands the record to its
// importer; the progress display shows which record is being passed, and
// the summary counts what became of it.
//
// A stop request (SIGINT, SIGTERM) is looked at between records: the record
// in hand is finished (saved, its lock released) and the rest is left.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/value_findings.h"
#include "run/group_ledger.h"
#include "run/input_field_codes.h"
#include "run/input_files.h"
#include "run/payees_ahead.h"
#include "run/parameter_string.h"
#include "run/refused_payees.h"
#include "run/run_context.h"
#include "run/run_history.h"
#include "run/run_progress.h"
#include "run/write_group.h"

namespace zefora {

// How the run ended, for the process's exit status.
enum class RunOutcome {
  kFinished,        // the run went to its end (also with nothing to import)
  kBadParameters,   // the parameter string or the current folder is unusable
  kFilesRefused,    // the check refused an input file, or there is none
  kSetupFailed,     // the table-file update failed, the lock folder cannot be used, or a folder the run
                    // writes into leads outside the installation: nothing was imported
  kStopped,         // a stop signal ended the import early
  kFailed,          // an unexpected failure (out of memory) stopped the run
};

class ImportRun {
 public:
  explicit ImportRun(RunContext* run);
  ~ImportRun();
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  // The run's unit of work (write_group.h); its BeforeCommit hook writes
  // the run's progress record inside each commit.
  WriteGroup& write_group() { return group_; }

  // Runs the set-up and the import. Needs the host form loaded.
  RunOutcome ImportAsciiFiles();

  // What went wrong when the outcome is kBadParameters, or kFilesRefused
  // for want of input files (UTF-8, for standard error).
  const std::string& problem() const { return problem_; }

  // The 17-character record key of the record in the area of `input_table`:
  // columns 4-19 (fiscal code, upper-cased, left-justified in 16) and 20.
  std::string RecordKey(int16_t input_table);

 private:
  // Set-up steps 1-3: working folders and parameter string; false when the
  // run cannot go on (problem_ says why).
  bool ReadParameters();
  // Steps 4-15.
  enum class SetUpResult { kImport, kNothingToImport, kEnded, kStorageFailed, kStopped };
  SetUpResult SetUp(int16_t* error_flag);
  // One input file, line by line: ReadLines goes on from where reader_
  // stands (the end of the run after a fatal message reads the rest so).
  void ImportFile(size_t index);
  void ReadLines(size_t index);
  // One line (its record in its input area), done as one step of the write
  // group; what it counts goes to `summary` when it ends.
  void ImportLine(size_t index, FileSummary* summary);
  // The values to check of the line in the area of file `index`
  // (import/value_findings.h), into *values with their field codes; true
  // when the line is refused for them (strict values), before anything of
  // it is written.
  bool RefusedForValues(size_t index, std::vector<ValueFinding>* values);
  // The line in hand is not done: counted and kept as not reached.
  void LineNotReached(FileSummary* summary);
  // The input file `index` cannot be read (at all, or from some line on):
  // the run stops, and the lines not read are counted as not reached.
  void InputUnreadable(size_t index, const Status& why);
  // Whether the run only reads what is left, for the reject files: a stop
  // was asked for, a commit failed, an input could not be read, or a fatal
  // message ends the program.
  bool Stopping() const;
  // The end of the run on a fatal message (ProgramExit), before the record
  // manager is freed: the complete lines of the open group are committed
  // with their progress and reject lines, the line in hand is undone, and
  // it and every line after it are kept as not reached.
  void EndOnFatalMessage();
  // Opens (creating when missing) the archive files the run writes; on a
  // failure shows the one message that names its cause and the setting to
  // fix, and answers false.
  bool OpenArchives();
  // A preview: the record manager is turned to a private snapshot of the
  // archives, in a private folder (RunContext::preview_snapshot), before the
  // first archive file is opened. False (problem_ says why) when it cannot.
  bool UsePreviewSnapshot();
  // The run's folder of reject files: REJECT\<date>-<time>-<process> in the
  // working folder of elaborations (ELAB) of the archives.
  void SetRejectFolder();
  void EndSteps();

  // The progress record of the run (run_progress.h), once the archives
  // are open. A new run writes it anew; a resumed one (RunOptions::resume)
  // reads where the interrupted run stood, and answers false, with the
  // outcome, when it cannot go on: nothing to resume, or input files that
  // changed since.
  bool StartProgress(RunOutcome* outcome);
  // The write group's hooks: the reject lines and progress record of each
  // commit, and what a commit answered.
  void ConnectGroupHooks();
  // The run's journal, that lets zefora-archive undo take the run back
  // (run_journal_keeper.h): begun under the run's id once its entry in the
  // history is written, and at the end of the run the journals of older
  // runs are dropped.
  void StartJournal();
  void EndJournal();
  // Inside the group's unit of work, just before its commit: the progress
  // record names the last line the group holds, and the run's entry in the
  // archive's history counts the lines done (run_history.h).
  void RecordGroup();
  // The history entry written anew with the counts of the summary; when
  // the file in hand completes with this write, it says so, and the file
  // is recorded as imported completely.
  void RecordHistory();
  // The file in hand was read to its end with every line done, and no
  // group commit recorded it: recorded now, committed at once.
  void RecordFileCompleted();
  // The last write of the history entry: how the run ended.
  void EndHistory(const char* status, bool finished);
  // A new run of CU-AUT or CU-PRO files that an earlier run imported
  // completely into this archive number is refused (unless --again or the
  // program attribute ImportAgain): false, with problem_ naming each.
  bool ImportedBefore(const std::array<InputIdentity, 4>& inputs);
  // True when the inputs hold a CU-AUT or CU-PRO file with lines and
  // neither --again nor ImportAgain allows importing it twice: such files
  // are refused while another run of them is under way.
  bool AddsWhileUnderWay(const std::array<InputIdentity, 4>& inputs);
  // The entry of a run that starts anew, or, for a resume, of the run it
  // finishes (`interrupted` the id its progress record names).
  void BeginHistory(const std::array<InputIdentity, 4>& inputs, const std::string& input_host_folder,
                    const std::string& interrupted);

  // One record of each file kind; the record is in its input area.
  void ImportAgentRecord(FileSummary* summary);
  void UpdateExistingAgent(FileSummary* summary);
  void ImportPayeeRecord(FileSummary* summary);
  void ImportIncomeRecord(size_t index, FileSummary* summary);
  // The import stamp on the agent's status record (in its area, read at
  // the start of the line), inserted when `new_record`, else rewritten.
  // True when the record layer stored it.
  bool WriteAgentStatus(bool new_record);
  // After a PERC-ANA line: when it was skipped (`tally`, what the line
  // counted) for a reason that needs action, its payee is kept among the
  // refused ones.
  void NotePayeeLine(const FileSummary& tally);
  // Whether the income line in the input area of file `index` names a payee
  // whose PERC-ANA line this run refused.
  bool NamesRefusedPayee(size_t index);

  // The numbering and creation of an agent that is not in the archive
  // (under the lock of its record key, below). When another workstation
  // takes the number first, the line is numbered again.
  void CreateAgent(FileSummary* summary);

  // Get Equal on key 3 of table 1 with the record key; on 0 KeyPadre of
  // table 1 is the agent's key root.
  int16_t FindAgent();
  // The number after the highest key 1 below `limit` of the table in
  // TabCorrente: 1 for an empty table, 0 when the read fails.
  int32_t NextNumber(const std::string& limit);
  // Get Equal on key 3 of table 4 with the record key; on 0 KeyPadre of
  // table 4 is the payee's key root.
  int16_t FindPayee();
  // The update of the payee just found, and the numbering and creation of
  // a payee that is not in the archive (under its lock, below).
  void UpdateFoundPayee(FileSummary* summary);
  void CreatePayee(FileSummary* summary);
  // True when a payee of key 1 `number` exists.
  bool PayeeNumberTaken(const std::string& number);
  // The lock file of the record key for `table` (agents or payees), held
  // while an agent or payee new to the run is looked for again, numbered
  // and created, so that two workstations importing the same new one create
  // it once. Its lock key is the record key followed by "-T" and the table
  // in three digits (NewRecordLockKey): it names neither the agent's own
  // lock (its number) nor the guard of the other table, whatever table the
  // catalogue locks as its declaration. Waits while another holds it, ten
  // seconds at most; the last refusal is reported (message 95255 with the
  // holder). False when not taken.
  bool LockNewRecordKey(int16_t table);
  void UnlockNewRecordKey(int16_t table);
  std::string NewRecordLockKey(int16_t table) const;
  // The agent's status record (table 88) read into its area; answers the
  // not-found flag.
  int16_t ReadAgentStatus();

  // Whether the line's agent is the one the previous line of the file
  // locked, in the group still open: its record lock and lock file are
  // still held (given back only at the group's commit), so no other
  // workstation can have changed or deleted it, and KeyPadre of table 1 is
  // still its key root.
  bool AgentHeldSinceLastLine() const;

  int16_t LockAgent(bool quiet);
  // LockAgent for an agent that exists, asked again while another
  // workstation holds it, for kAgentLockWaitMs at most; only the last
  // refusal is reported (unless `quiet`).
  int16_t LockExistingAgent(bool quiet);
  void UnlockAgent();
  void Display(const char* prefix);
  bool StopRequested() const;
  // The last lock was refused because the lock folder cannot be used.
  bool LockFolderUnusable() const;

  // Commits the open group; a failed commit ends the run (problem_ says
  // which lines were lost). AfterGroupCommit takes its result.
  void CommitGroup();
  // A commit failed only because a write sent without waiting was refused:
  // the group's lines leave the summary and are to be done again.
  void StartReplay();
  // The reader goes back to the first line to do again.
  void GoBackForReplay();
  // After a line: while lines are done again, each is committed by itself,
  // and sending ahead resumes after the last of them.
  void ReplayLineEnds();
  // Inside the group's transaction, just before its commit: the group's
  // reject lines written and made durable, then the progress record.
  void BeforeGroupCommit();
  // After a commit: the group's lines are stored, or taken back.
  void AfterGroupCommit(bool committed);
  // Before the run waits for what another workstation or a person must
  // give (a lock held elsewhere, the answer to a message box): the open
  // group is committed, so that nothing this run holds keeps others
  // waiting, and the line in hand goes on in a new group. Writes the line
  // made already cannot be committed without the rest of it: they are
  // undone and the line is abandoned (counted as not saved at its end).
  void CommitBeforeWaiting();
  // Whether the line in hand has written anything since it began (or since
  // its work was last undone).
  bool LineHasWritten() const;
  // Undoes what the line in hand has written so far.
  void UndoLineWork();
  // Whether numbering a new agent or payee may go on: within the
  // numbering's time bound since `started_ms`.
  bool NumberingMayGoOn(uint64_t started_ms) const;

  RunContext* run_;
  WriteGroup group_;
  bool group_failed_ = false;
  bool committing_ = false;    // between BeforeGroupCommit and AfterGroupCommit
  bool input_failed_ = false;  // an input file could not be read
  bool importing_ = false;     // the files are being read
  bool ended_by_message_ = false;
  GroupLedger ledger_;  // the open group's lines, as counted
  InputRecordReader reader_;  // the file in hand
  PayeesAhead payees_ahead_;  // the payees of its next income lines, told ahead
  // The line in hand: begun and not yet ended; abandoned by a commit made
  // while it waited; the run's write count when it began.
  bool line_in_hand_ = false;
  bool line_abandoned_ = false;
  uint64_t line_writes_before_ = 0;
  ParameterString parameters_;
  std::string archive_number_field_;
  std::array<int16_t, 4> record_sizes_{};  // L+2 of each input file
  // The identity of each input file as its check read it (present false:
  // the check did not read it whole); StartProgress takes it from there.
  std::array<InputIdentity, 4> checked_inputs_{};
  std::string record_key_;
  // The agent that the last income line locked, and in which group.
  std::string held_agent_key_;
  uint64_t held_agent_group_ = 0;
  // The payees of the PERC-ANA lines refused so far.
  RefusedPayees refused_payees_;
  // A group whose commit failed only because a write sent without waiting
  // was refused is done again from its first line, each line committed by
  // itself and every write waiting for its answer, so that the run ends as
  // one that never sent ahead: pending until the reader goes back; the
  // lines done again (from, to); what the last commit left of what the
  // group's lines change besides the archives.
  bool replay_pending_ = false;
  bool replaying_ = false;
  uint64_t replay_from_ = 0;
  uint64_t replay_to_ = 0;
  RefusedPayees refused_payees_committed_;
  Status history_status_committed_;
  Status progress_status_committed_;
  std::string problem_;
  // Lines with values to check are refused (--strict, or the attribute
  // StrictValues), and the codes that name the fields of their lists.
  bool strict_values_ = false;
  InputFieldCodes field_codes_;
  // Set by ReadParameters when the run log's folder leads outside the
  // installation (run_folders.h): the message.
  std::string folder_outside_;

  std::unique_ptr<RunProgress> progress_;
  // The progress record names this run (begun, or read for a resume):
  // `zefora --resume` finds it after a stop or a failure.
  bool progress_begun_ = false;
  bool journal_begun_ = false;
  int undoable_runs_ = 0;
  // The run's entry in the archive's history; written only when on. The
  // counts of the interrupted run a resume goes on from.
  RunHistoryEntry history_;
  bool history_on_ = false;
  Status history_status_;
  std::array<RunHistoryFile, 4> history_base_{};
  // The file in hand is complete with the next group commit; it was
  // recorded as complete.
  bool completing_file_ = false;
  bool completion_recorded_ = false;
  // The completion was recorded in the group now open: a refused commit
  // takes it back with the group's lines.
  bool completion_in_group_ = false;
  std::array<uint64_t, 4> resume_past_{};  // lines the interrupted run stored, by file
  uint64_t line_ = 0;                      // the line in hand, 1-based
  size_t file_ = 0;                        // the file in hand
  uint64_t ended_line_ = 0;                // the last line that ended, in the open group or before
};

// The status of the process for a run's outcome: 0 finished, 2 bad
// parameters, 3 set-up failed, 4 input files refused, 128 + `signal` when a
// stop signal ended it.
int ExitStatusOf(RunOutcome outcome, int signal);

}  // namespace zefora
