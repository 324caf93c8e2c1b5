// WriteGroup: the run's unit of work. The record-manager operations of one
// input line are committed together, and consecutive lines share one
// commit (group commit) until the group reaches kMaxLines lines, holds
// kMaxHeldLockFiles lock files or has been open kMaxOpenMs milliseconds; the group is committed at once at the end of
// each file, at the end of the run and before the run stops on a signal.
//
// The rule that keeps other workstations safe: no lock is given back before
// the commit that covers the writes made under it. While the group is open,
// the record manager keeps the record locks that the run releases, and the
// record access holds back the release of lock files; both are given back
// right after the commit. Before the run waits for a lock that another
// workstation holds, it commits its group (so that two workstations never
// wait for each other).
//
// A crash loses at most the open group, never a part of a line: a line
// whose work must not stay (a new agent whose creation failed half way) is
// undone back to the end of the previous line.
//
// BeforeCommit is called inside the group's transaction just before each
// commit, so that a record of the run's progress written there is committed
// with the lines it describes; AfterCommit right after it, with whether the
// commit went through, whoever asked for the commit (a bound reached in
// LineEnds, or Commit).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/db_sql_component.h"
#include "archive/record_access.h"
#include "platform/env.h"

namespace zefora {

class WriteGroup {
 public:
  // At most so many lines, and so many lock files held back (each an open
  // file until the commit: the process has ~1000 descriptors; a line holds
  // at most two, and consecutive lines of one agent share the agent's).
  static constexpr int kMaxLines = 1000;
  static constexpr size_t kMaxHeldLockFiles = 200;
  static constexpr uint64_t kMaxOpenMs = 100;

  WriteGroup(Env* env, DbSqlComponent* component, RecordAccess* access)
      : env_(env), component_(component), access_(access) {}

  // Called inside the transaction before each commit; unset: nothing.
  std::function<void()> BeforeCommit;
  // Called after each commit with its result; unset: nothing.
  std::function<void(bool committed)> AfterCommit;
  // Asked before each commit: not OK when the group's work must not be
  // committed (the locks it was done under were taken away meanwhile); the
  // unit is then undone whole, as a refused commit, and error() says why.
  // Unset: always OK.
  std::function<Status()> MayCommit;

  // Before a line: opens the group when none is open. Without units of
  // work in the component, lines are written as single operations.
  void LineStarts();
  // After a line: its work is kept (a later UndoLine stops here); commits
  // the group when a bound is reached. False when a commit failed.
  bool LineEnds();
  // Undoes what the current line has written so far; the line goes on.
  void UndoLine();
  // Commits the open group and gives back its locks. False when the commit
  // failed: the group's writes are lost, and error() says why.
  bool Commit();

  bool open() const { return open_; }
  // Which group is open: a number that changes each time a group opens
  // (0 before the first), so that what was true of the group in which
  // something was taken can be told from a later one.
  uint64_t number() const { return number_; }
  // Lines committed in groups that failed, and why the last one failed;
  // whether MayCommit withheld it (rather than the record manager refusing).
  uint64_t lines_lost() const { return lines_lost_; }
  const std::string& error() const { return error_; }
  bool withheld() const { return withheld_; }
  // Whether the last failed commit failed only because a write the record
  // manager had sent without waiting for its answer was refused (the
  // storage still usable): the group's lines can be done again, with
  // SendAhead(false), and give what a run that waits for every answer
  // gives.
  bool refused_ahead() const { return refused_ahead_; }
  // Lets the record manager send writes without waiting (the default), or
  // makes it wait for every answer.
  void SendAhead(bool on);

 private:
  Env* env_;
  DbSqlComponent* component_;
  RecordAccess* access_;
  bool open_ = false;
  uint64_t number_ = 0;
  int lines_ = 0;
  uint64_t opened_ms_ = 0;
  uint64_t lines_lost_ = 0;
  std::string error_;
  bool withheld_ = false;
  bool refused_ahead_ = false;
};

}  // namespace zefora
