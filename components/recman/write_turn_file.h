// WriteTurnFile: fair turns at the write lock of a SQLite database, kept in
// the companion file <database>-turns.
//
// SQLite lets one connection write a database at a time. A writer that
// commits and begins again at once (an import committing every 100 ms) keeps
// the lock nearly all the time: the moment between its commit and its next
// begin lasts microseconds, and a connection waiting for the lock, which
// only looks now and then, almost never sees it. The file lets the writers
// take turns:
//  - a connection that finds the database busy announces that it waits,
//    until it gets in or gives up (Announce, Withdraw);
//  - a connection about to take the write lock first looks whether another
//    one waits (OthersWaiting); if so it counts a handover (CountHandover)
//    and lets the waiters in before it begins;
//  - a waiter that sees the count of handovers move knows that the writers
//    keep taking turns, and is not held by one transaction that never ends;
//  - a waiter shows that it is alive each time it looks for the lock
//    (ShowLife moves the waiters' pulse), and a writer letting waiters in
//    stops waiting once the pulse has stood still for a moment: a waiter
//    that stopped looking (a process stopped in a debugger or by SIGSTOP,
//    or swapped out) keeps its announcement, but holds up no writer.
//
// The announcement is a shared lock on one byte, an open-file-description
// lock as in RecordLockFile: it belongs to this object's open of the file,
// so two objects in one process see each other as two processes do, and
// the kernel drops it when the object is destroyed or the process dies. The
// count of handovers is the file's first 8 bytes, the waiters' pulse the
// next 8.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora::recman {

class WriteTurnFile {
 public:
  WriteTurnFile() = default;
  ~WriteTurnFile();
  WriteTurnFile(const WriteTurnFile&) = delete;
  WriteTurnFile& operator=(const WriteTurnFile&) = delete;

  // Opens (creating when missing) the file at host path `path` through
  // `env`; a symbolic link in its place is not followed (Permission).
  Status Open(Env* env, const std::string& path);

  // Announces that this connection waits for the write lock; nothing when
  // it has announced already. Withdraw takes the announcement back.
  void Announce();
  void Withdraw();
  bool announced() const { return announced_; }

  // Whether a connection with another open of the file waits now.
  bool OthersWaiting() const;

  // Counts one handover (its exact value matters to nobody: only that it
  // moves), and reads the count; 0 when the file cannot be read.
  void CountHandover();
  uint64_t Handovers() const;

  // Moves the waiters' pulse (its exact value matters to nobody, only that
  // it moves), and reads it; 0 when the file cannot be read.
  void ShowLife();
  uint64_t Pulse() const;

 private:
  int fd_ = -1;
  bool announced_ = false;
};

}  // namespace zefora::recman
