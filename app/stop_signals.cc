#include "app/stop_signals.h"

#include <csignal>

#include "io/event_wait.h"

namespace mvex {

namespace {

volatile sig_atomic_t gStopSignal = 0;

void onStopSignal(int signal) {
  gStopSignal = signal;
  wakeFromSignal();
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

int stopSignal() { return gStopSignal; }

}  // namespace mvex
