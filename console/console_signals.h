#ifndef MVEX_CONSOLE_CONSOLE_SIGNALS_H_
#define MVEX_CONSOLE_CONSOLE_SIGNALS_H_

#include <termios.h>

#include <string_view>

namespace mvex {

/// What the fatal-signal handler puts back before the process ends.
struct GiveBack {
  std::string_view bytes;  ///< written to standard output first
  termios stdoutSettings;
  termios ttySettings;
  int ttyFd;
  int ttyFlags;
  std::string_view takeBackBytes;  ///< written after a stop, once the terminal is taken again
  termios rawStdout;               ///< standard output's settings while taken over
  termios rawTty;                  ///< the handle's settings while taken over
};

/// Installs the fatal-signal handler for SIGTERM, SIGINT, SIGQUIT, SIGHUP and every other
/// signal whose default action ends the process (SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGBUS,
/// SIGSYS, SIGTRAP, SIGXCPU, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGSTKFLT, SIGPWR, SIGIO; not
/// SIGALRM, the serial line's), saving the handlers found, and arms it with `giveBack`. The
/// handler ends an external command that is running (endRunningCommand), removes the lock files
/// (unlinkExitFiles), gives the terminal back, puts the saved handler back and raises the
/// signal again.
void installFatalSignals(const GiveBack& giveBack);

/// Replaces what the handler writes and restores; calls may come at any time while installed.
/// Bytes beyond the handler's fixed room (512) are cut off.
void armFatalSignals(const GiveBack& giveBack);

/// Makes the handler give nothing back (the terminal is not taken over right now).
void disarmFatalSignals();

/// From now on the first SIGINT, SIGTERM, SIGQUIT or SIGHUP only asks the program to end: the
/// handler passes it on to a running external command (endRunningCommand), notes it for
/// endSignal and ends the running wait (wakeFromSignal). The program must then end in its own
/// time, as it does at Quit. A second one of them, or any other fatal signal, ends the process
/// at once as before (terminal given back, signal raised again).
void deferEndSignals();

/// The signal that asked the program to end since deferEndSignals; 0 while none came.
[[nodiscard]] int endSignal();

/// Puts back the handlers saved by installFatalSignals; nothing when not installed.
void removeFatalSignals();

/// Installs the stop handlers: on SIGTSTP (Ctrl+Z, kill -TSTP) the terminal is given back as
/// the fatal-signal handler gives it back, then the process stops (default action); on
/// SIGCONT, while armed, the terminal is taken over again (the raw settings and the takeover
/// bytes of the armed GiveBack) and a window-size change is noted, so that the console's next
/// screen or key operation learns the size and position anew. A SIGTSTP ignored at start stays
/// ignored.
void installStopSignals();

/// Puts back the SIGTSTP and SIGCONT handlers found by installStopSignals.
void removeStopSignals();

/// Installs the window-size handler, which only notes that the size changed.
void installWindowSignal();

/// Puts back the window-size handler found by installWindowSignal.
void removeWindowSignal();

/// True once after each window-size change; clears the note.
[[nodiscard]] bool takeWindowChange();

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_SIGNALS_H_
