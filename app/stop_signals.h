#ifndef MVEX_APP_STOP_SIGNALS_H_
#define MVEX_APP_STOP_SIGNALS_H_

namespace mvex {

/// For a session without a terminal: SIGINT, SIGTERM and SIGHUP no longer end the process at
/// once but set the stop signal and end the running wait (wakeFromSignal), so that the session
/// closes its line and files properly. The same signal a second time ends the process at once
/// as its default action does, with the line's lock files removed first. Every other signal
/// that ends the process (SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, ...) removes the lock files
/// too, then ends it as its default action does.
void catchStopSignals();

/// The signal that asked the session to stop; 0 while none came.
[[nodiscard]] int stopSignal();

}  // namespace mvex

#endif  // MVEX_APP_STOP_SIGNALS_H_
