#include "app/stop_signals.h"

#include <cerrno>
#include <csignal>

#include "io/command.h"
#include "io/event_wait.h"
#include "io/exit_unlink.h"
#include "io/signal_end.h"

namespace mvex {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Which of kStopSignals came already, one bit each.
volatile sig_atomic_t gSeen = 0;

int bitOf(int signal) {
  int bit = 1;
  for (const int each : kStopSignals) {
    if (each == signal) return bit;
    bit <<= 1;
  }
  return 0;
}

void onStopSignal(int signal) {
  const int savedErrno = errno;
  // A compiler that runs gets the signal too: the session ends without waiting for it.
  endRunningCommand(signal);
  const int bit = bitOf(signal);
  if ((gSeen & bit) == 0) {
    gSeen = gSeen | bit;
    stopFromSignal(signal);
    errno = savedErrno;
    return;
  }
  // The same signal again: the process ends at once, as its default action does, but without
  // leaving the line's lock files behind for the next program to find.
  unlinkExitFiles();
  raiseWithDefaultAction(signal);
  errno = savedErrno;
}

// Every other signal whose default action ends the process. SIGALRM belongs to the serial
// line's alarm; SIGPIPE and SIGXFSZ are ignored from the start.
constexpr int kFatalSignals[] = {SIGQUIT,   SIGABRT,   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                 SIGSYS,    SIGTRAP,   SIGXCPU, SIGUSR1, SIGUSR2, SIGPROF,
                                 SIGVTALRM, SIGSTKFLT, SIGPWR,  SIGIO};

// A fault of the program's own, or a signal that ends it at once: the line's lock files go
// first, a running compiler is asked to end, then the signal's default action ends the process.
void onFatalSignal(int signal) {
  const int savedErrno = errno;
  endRunningCommand(signal == SIGQUIT ? SIGQUIT : SIGTERM);
  unlinkExitFiles();
  raiseWithDefaultAction(signal);
  errno = savedErrno;
}

void catchFatalSignals() {
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kFatalSignals) {
    struct sigaction found {};
    // A signal the process was started to ignore stays ignored.
    if (::sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
    (void)::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void catchStopSignals() {
  catchFatalSignals();
  prepareSignalWake();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) (void)::sigaction(signal, &action, nullptr);
}

int stopSignal() { return stopSignalNoted(); }

}  // namespace mvex
