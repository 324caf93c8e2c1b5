#include "platform/signals.h"

#include <signal.h>

namespace zefora {
namespace {

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_resized = 0;

void NoteResize(int /*signal*/) { g_resized = 1; }

void NoteStopSignal(int signal) {
  if (g_stop_signal == 0) g_stop_signal = signal;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action = {};
  action.sa_handler = &NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes interrupted by the signal go on; the handler is reset
  // after its first run, so a second signal of the kind ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void InstallResizeSignal() {
  struct sigaction action = {};
  action.sa_handler = &NoteResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

bool TakeTerminalResized() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

int PendingStopSignal() { return g_stop_signal; }

void ClearStopSignal() { g_stop_signal = 0; }

void RequestStop(int signal) { NoteStopSignal(signal); }

}  // namespace zefora
