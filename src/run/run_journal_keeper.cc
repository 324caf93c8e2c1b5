#include "run/run_journal_keeper.h"

#include <cctype>
#include <variant>
#include <vector>

#include "run/program_settings.h"
#include "run/run_history.h"

namespace zefora {
namespace {

Status FromRecordManager(RecmanComponent* rm, int16_t status, const std::string& what) {
  if (status == recman_status::kOk) return Status::Ok();
  std::string why = rm->TextERRORSQL();
  return Status::IoError(what + ": status " + std::to_string(status) + (why.empty() ? "" : " (" + why + ")"));
}

// True when the archive's history of runs holds `run` as one that has not
// finished (it may be resumed).
bool RunNotFinished(RecmanComponent* rm, const std::string& run) {
  RunHistoryEntry entry;
  return GetRunHistory(rm, run, &entry).ok() && !entry.finished && entry.undone.empty();
}

}  // namespace

int UndoableRuns(UserManagement* user_management) {
  UmValue stored = user_management->GetProgramAttribute(kProgramKey, kProcAnno, std::string(kUndoableRunsAttribute));
  if (const auto* text = std::get_if<std::string>(&stored)) {
    std::string digits;
    for (char c : *text) {
      if (c == ' ') continue;
      if (!std::isdigit(static_cast<unsigned char>(c)) || digits.size() >= 6) return kDefaultUndoableRuns;
      digits += c;
    }
    return digits.empty() ? kDefaultUndoableRuns : std::stoi(digits);
  }
  if (const auto* i16 = std::get_if<int16_t>(&stored)) return *i16 < 0 ? kDefaultUndoableRuns : *i16;
  if (const auto* i32 = std::get_if<int32_t>(&stored)) return *i32 < 0 ? kDefaultUndoableRuns : *i32;
  if (const auto* number = std::get_if<double>(&stored)) {
    return *number < 0 || *number > 1e6 ? kDefaultUndoableRuns : static_cast<int>(*number);
  }
  return kDefaultUndoableRuns;
}

Status BeginRunJournal(DbSqlComponent* db_sql, const std::string& run_id, int keep) {
  RecmanComponent* rm = db_sql->component();
  if (rm == nullptr || keep <= 0 || run_id.empty()) return Status::Ok();
  return FromRecordManager(rm, rm->SetJournalRun(run_id), "the run journal cannot be kept");
}

Status KeepRunJournals(DbSqlComponent* db_sql, int keep) {
  RecmanComponent* rm = db_sql->component();
  if (rm == nullptr) return Status::Ok();
  rm->SetJournalRun("");
  std::string listed;
  Status s = FromRecordManager(rm, rm->JournalRuns(listed), "the run journals cannot be listed");
  if (!s.ok()) return s;
  std::vector<std::string> runs;
  size_t at = 0;
  for (size_t end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1) {
    runs.push_back(listed.substr(at, end - at));
  }
  const size_t kept = keep < 0 ? 0 : static_cast<size_t>(keep);
  for (size_t i = 0; i + kept < runs.size(); ++i) {
    // The journal of a run that has not finished (killed, stopped) is kept
    // while runs stay undoable: its resume journals only what it stores
    // itself, and an undo of the two together needs both parts.
    if (kept > 0 && RunNotFinished(rm, runs[i])) continue;
    s = FromRecordManager(rm, rm->DropJournal(runs[i]), "the journal of run " + runs[i] + " cannot be dropped");
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace zefora
