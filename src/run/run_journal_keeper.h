// The run's journal in the archives (archive/run_journal.h), that lets
// zefora-archive undo take a run back: the record manager is told which run
// writes, and at the end of a run the journals of older runs are dropped, so
// that only the last few runs (the program attribute UndoableRuns) can be
// undone and the journals take no more room than that.
#pragma once

#include <string>

#include "archive/db_sql_component.h"
#include "env/user_management.h"
#include "platform/status.h"

namespace zefora {

// The user-management attribute of this program saying how many runs stay
// undoable (each with its journal) in an archive number: a whole number, 0
// for none (nothing is journaled). 10 when unset or not a number.
inline constexpr char kUndoableRunsAttribute[] = "UndoableRuns";
inline constexpr int kDefaultUndoableRuns = 10;

// The attribute kUndoableRunsAttribute (the user's own value, else the one
// for every user).
int UndoableRuns(UserManagement* user_management);

// Names `run_id` as the run whose writes the record manager journals, when
// `keep` is above 0. The writes of a resumed run go on under the id of the
// run it finishes, so that the two are undone together. An error when the
// record manager keeps no journals (the run goes on, and cannot be undone).
Status BeginRunJournal(DbSqlComponent* db_sql, const std::string& run_id, int keep);

// Stops journaling and drops the journals of all but the last `keep` runs
// (by when each journal began); outside a unit of work. While `keep` is
// above 0 the journal of a run that the history of runs holds as not
// finished (one that a --resume may go on with) is never dropped.
Status KeepRunJournals(DbSqlComponent* db_sql, int keep);

}  // namespace zefora
