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

}  // namespace

void catchStopSignals() {
  prepareSignalWake();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) (void)::sigaction(signal, &action, nullptr);
}

int stopSignal() { return stopSignalNoted(); }

}  // namespace mvex
