#include "app/stop_signals.h"

#include <csignal>

#include "io/command.h"
#include "io/event_wait.h"

namespace mvex {

namespace {

void onStopSignal(int signal) {
  // A compiler that runs gets the signal too: the session ends without waiting for it.
  endRunningCommand(signal);
  stopFromSignal(signal);
}

}  // namespace

void catchStopSignals() {
  prepareSignalWake();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) (void)::sigaction(signal, &action, nullptr);
}

int stopSignal() { return stopSignalNoted(); }

}  // namespace mvex
