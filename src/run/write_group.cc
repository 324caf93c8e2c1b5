/*
 * Implements the group commit on the record manager's units of work. LineStarts opens a unit and
 * holds back lock-file releases, LineEnds marks each line's end and commits once a bound is
 * reached, and Commit ends the unit and then gives back the held lock files.
 */
#include "run/write_group.h"

#include "archive/recman_component.h"

namespace zefora {

void WriteGroup::LineStarts() {
  if (open_) return;
  // When the component cannot begin a unit, the group stays closed and the line's operations go
  // through one by one.
  if (component_->BeginWork() != 0) return;
  open_ = true;
  ++number_;
  lines_ = 0;
  opened_ms_ = env_->TickCountMs();
  access_->state().HoldLockFileReleases = true;
}

bool WriteGroup::LineEnds() {
  if (!open_) return true;
  component_->MarkWork();
  ++lines_;
  // Example: the 1000th line commits, as does a line ending 100 ms after the group opened,
  // whichever comes first.
  if (lines_ < kMaxLines && access_->state().HeldReleases.size() < kMaxHeldLockFiles &&
      env_->TickCountMs() - opened_ms_ < kMaxOpenMs) {
    return true;
  }
  return Commit();
}

void WriteGroup::SendAhead(bool on) {
  if (component_->component() != nullptr) component_->component()->SetSendAhead(on);
}

void WriteGroup::UndoLine() {
  if (open_) component_->UndoWork();
}

bool WriteGroup::Commit() {
  if (!open_) return true;
  // A withheld commit aborts the unit and is treated as an I/O error, so it takes the same failure
  // path as a refused one.
  const Status allowed = MayCommit ? MayCommit() : Status::Ok();
  int16_t status = recman_status::kOk;
  if (allowed.ok()) {
    if (BeforeCommit) BeforeCommit();
    status = component_->CommitWork();
  } else {
    component_->AbortWork();
    status = recman_status::kIoError;
  }
  open_ = false;
  access_->state().HoldLockFileReleases = false;
  // Lock files are given back only after the commit or the abort, never while the unit is open.
  access_->ReleaseHeldLockFiles();
  const bool committed = status == 0;
  // Set only for a commit the record manager refused, never for one MayCommit withheld.
  refused_ahead_ = !committed && allowed.ok() && component_->component() != nullptr &&
                   component_->component()->WorkRefusedAhead();
  if (!committed) {
    lines_lost_ += static_cast<uint64_t>(lines_);
    withheld_ = !allowed.ok();
    error_ = withheld_ ? allowed.message() : component_->TextERRORSQL();
  }
  if (AfterCommit) AfterCommit(committed);
  return committed;
}

}  // namespace zefora
