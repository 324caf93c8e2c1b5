// FaultPlan: which host failures a fault-injecting run of the program meets.
//
// A plan is a text of rules separated by ';', each of four fields separated
// by ',':
//
//   <kind>,<error>,<after>,<path part>
//
//   kind       what fails:
//                write     the program's own writes (files appended or
//                          replaced, folders made, lock files made and
//                          written) through Env
//                gone      the folder vanishes: at the matching lock file
//                          taken after `after` others, the folder is removed
//                          with what it holds, and from then on every access
//                          under it fails with `error` (a share whose mount
//                          went away); with error "-" it is only removed, and
//                          may be made again
//                db-write  writes of the SQLite archives (the record
//                          manager's database files, its log included)
//                db-readonly  the SQLite archives open for reading only,
//                          as on a read-only mount
//                read      reads of files read from start to end (the input
//                          files): after `after` bytes of the matching files
//                          have been read (counted over every open, the
//                          input's identification included), reading fails
//                sigterm   once `after` bytes of the matching files have
//                          been read (counted as for read), the process
//                          sends itself SIGTERM, as `kill` would: a stop
//                          that lands in the middle of a long read
//                sigkill   the same with SIGKILL, as `kill -9` would: the
//                          process ends there, in whatever state it is
//                sigstop   the same with SIGSTOP, as a debugger's stop: the
//                          process stays alive, holding what it holds, until
//                          SIGCONT or SIGKILL
//                prompt    the console is interactive, and every message box
//                          waits `after` milliseconds for its answer (then
//                          takes the default button); while it waits, the
//                          SQLite database at the path named is asked for its
//                          write lock, and standard error says
//                          "fault probe: the write lock is free" or "... is
//                          held" ("-" as the path part: no probe)
//   error      the errno name the host answers: ENOSPC, EIO, EROFS, EACCES,
//              ENOENT ("-" where no error is given)
//   after      how many matching operations go through first
//   path part  the rule covers host paths that contain this text
//
// For example "db-write,ENOSPC,40,.sqlite;write,ENOSPC,0,/LOG/" is a disk
// that fills up after forty writes of the archives, on which the run log
// cannot be written at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zefora::fault {

enum class FaultKind { kWrite, kGone, kDbWrite, kDbReadOnly, kRead, kSigterm, kSigkill, kSigstop, kPrompt };

struct FaultRule {
  FaultKind kind = FaultKind::kWrite;
  int error = 0;          // errno; 0 for "-"
  uint64_t after = 0;     // matching operations that go through first
  std::string path_part;  // host paths that contain this are covered
  bool Covers(const std::string& path) const { return path.find(path_part) != std::string::npos; }
};

// Parses `text` into `rules`; false with `error` set when a rule is not of
// the form above.
bool ParseFaultPlan(const std::string& text, std::vector<FaultRule>* rules, std::string* error);

}  // namespace zefora::fault
