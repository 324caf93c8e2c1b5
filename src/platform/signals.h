// Stop requests from the operating system: SIGINT, SIGTERM and SIGHUP.
//
// The program never stops in the middle of an input record. The handlers
// installed here only note the signal; the import run looks at the note
// between records, finishes the record in hand (its saves done, its lock
// released), closes the archives and ends with 128 + the signal's number
// (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP: the terminal went
// away). A message box that waits for an answer at the terminal takes its
// default button when a stop signal arrives (Env::ReadLine gives up), so
// the run goes on to its orderly end. A second signal of the same kind ends
// the process at once, as the user who presses Ctrl-C twice expects; the
// record manager keeps every stored record whole even then.
#pragma once

namespace zefora {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (idempotent).
void InstallStopSignals();

// The first stop signal received since the start (or the last
// ClearStopSignal): SIGINT, SIGTERM or SIGHUP; 0 when none.
int PendingStopSignal();

// Forgets a noted signal (tests).
void ClearStopSignal();

// Notes `signal` as if it had been received (tests, and callers that decide
// to stop for reasons of their own).
void RequestStop(int signal);

// Notes SIGWINCH, the terminal's change of size (idempotent).
void InstallResizeSignal();

// True once after each SIGWINCH received since the last call.
bool TakeTerminalResized();

// The exit status of a process stopped by `signal`: 128 + its number.
inline int ExitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace zefora
