#include "console/console_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "io/command.h"
#include "io/event_wait.h"
#include "io/exit_unlink.h"
#include "io/signal_end.h"

namespace mvex {
namespace {

// The signals that end the program, the requests to end first; SIGALRM belongs to the serial
// line's alarm, SIGPIPE and SIGXFSZ are ignored from the start.
constexpr int kFatalSignals[] = {SIGTERM, SIGINT,    SIGQUIT,   SIGHUP,  SIGABRT, SIGFPE,  SIGILL,
                                 SIGSEGV, SIGBUS,    SIGSYS,    SIGTRAP, SIGXCPU, SIGUSR1, SIGUSR2,
                                 SIGPROF, SIGVTALRM, SIGSTKFLT, SIGPWR,  SIGIO};
constexpr size_t kFatalCount = std::size(kFatalSignals);
constexpr size_t kRoom = 512;

// What the signal handlers reach. Two slots let the console prepare a new give-back while
// the handler may run: the slot in use is switched only after the other is complete.
struct RestoreSlot {
  char bytes[kRoom];
  size_t length;
  termios stdoutSettings;
  termios ttySettings;
  int ttyFd;
  int ttyFlags;
  char takeBackBytes[kRoom];
  size_t takeBackLength;
  termios rawStdout;
  termios rawTty;
};
RestoreSlot gSlots[2];
volatile sig_atomic_t gCurrentSlot = 0;
volatile sig_atomic_t gArmed = 0;
volatile sig_atomic_t gFatalInstalled = 0;
struct sigaction gSavedFatal[kFatalCount];
volatile sig_atomic_t gWindowChanged = 0;
volatile sig_atomic_t gWindowInstalled = 0;
struct sigaction gSavedWindow;
volatile sig_atomic_t gDeferEnd = 0;
volatile sig_atomic_t gEndSignal = 0;
volatile sig_atomic_t gStopInstalled = 0;
volatile sig_atomic_t gStoppedArmed = 0;
struct sigaction gSavedStop;
struct sigaction gSavedContinue;

// How long a handler waits, in all, for a terminal that does not take its bytes (its window
// frozen, or nobody reading it): the program must still end, and stop, without them.
constexpr int kGiveBackWaitMs = 300;

// Writes `bytes` to the terminal without ever blocking for good: through the terminal handle,
// which is non-blocking while taken over, waiting for room at most kGiveBackWaitMs. Standard
// output (blocking, and shared with the shell) is used only when there is no handle.
void writeAllSafely(int ttyFd, const char* bytes, size_t length) {
  const int fd = ttyFd >= 0 ? ttyFd : STDOUT_FILENO;
  int waitLeftMs = kGiveBackWaitMs;
  while (length > 0) {
    const ssize_t done = ::write(fd, bytes, length);
    const int error = errno;
    if (done < 0 && error == EINTR) continue;
    if (done < 0 && error == EAGAIN && waitLeftMs > 0) {
      pollfd room{fd, POLLOUT, 0};
      constexpr int kSliceMs = 50;
      (void)::poll(&room, 1, kSliceMs);  // async-signal-safe; the slice bounds the wait
      waitLeftMs -= kSliceMs;
      continue;
    }
    if (done <= 0) return;
    bytes += done;
    length -= static_cast<size_t>(done);
  }
}

// What the running external command is sent when the program ends: the request to end
// itself, or, for a fault of the program's own, an ordinary request to end.
int signalForCommand(int signal) {
  return signal == SIGHUP || signal == SIGINT || signal == SIGQUIT || signal == SIGTERM ? signal
                                                                                        : SIGTERM;
}

void giveBackSafely(const RestoreSlot& slot) {
  writeAllSafely(slot.ttyFd, slot.bytes, slot.length);
  if (slot.ttyFd >= 0) {
    (void)::fcntl(slot.ttyFd, F_SETFL, slot.ttyFlags);
    (void)::tcsetattr(slot.ttyFd, TCSANOW, &slot.ttySettings);
  }
  (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &slot.stdoutSettings);
}

// The signals a user or a system sends to end the program, as opposed to its own faults.
bool isEndRequest(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGQUIT || signal == SIGHUP;
}

void onFatalSignal(int signal) {
  const int savedErrno = errno;
  if (gDeferEnd != 0 && gEndSignal == 0 && isEndRequest(signal)) {
    // The program ends in its own time, closing what it holds; a running compiler is asked to
    // end now, so that the wait for it ends too.
    gEndSignal = signal;
    endRunningCommand(signal);
    wakeFromSignal();
    errno = savedErrno;
    return;
  }
  // A compiler still running would otherwise outlive the program and keep the terminal.
  endRunningCommand(signalForCommand(signal));
  unlinkExitFiles();  // lock files of the line: another program may take it at once
  if (gArmed != 0) {
    gArmed = 0;
    giveBackSafely(gSlots[gCurrentSlot]);
  }
  for (size_t i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signal) (void)::sigaction(signal, &gSavedFatal[i], nullptr);
  }
  errno = savedErrno;
  (void)::raise(signal);
}

void onWindowChange(int) {
  gWindowChanged = 1;
  wakeFromSignal();  // the loop's wait ends and the new size is taken at once
}

void onStop(int);

void setStopHandler() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  (void)::sigaction(SIGTSTP, &action, nullptr);
}

// Gives the terminal back and stops with the default action; the process goes on from the
// raise once continued, and the handler is put in place again for the next stop.
void onStop(int) {
  const int savedErrno = errno;
  if (gArmed != 0) {
    giveBackSafely(gSlots[gCurrentSlot]);
    gStoppedArmed = 1;
  }
  raiseWithDefaultAction(SIGTSTP);
  errno = savedErrno;
}

// Takes the terminal over again: the settings of a shell that got it back while the program
// was stopped give way to the program's own. In the background (bg) the first tcsetattr stops
// the process again (SIGTTOU) until it is brought to the foreground.
void onContinue(int) {
  const int savedErrno = errno;
  if (gArmed != 0) {
    const RestoreSlot& slot = gSlots[gCurrentSlot];
    (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &slot.rawStdout);
    if (slot.ttyFd >= 0) {
      (void)::tcsetattr(slot.ttyFd, TCSANOW, &slot.rawTty);
      (void)::fcntl(slot.ttyFd, F_SETFL, slot.ttyFlags | O_NONBLOCK);
    }
    if (gStoppedArmed != 0) writeAllSafely(slot.ttyFd, slot.takeBackBytes, slot.takeBackLength);
    gWindowChanged = 1;  // the window may have changed while stopped
  }
  gStoppedArmed = 0;
  errno = savedErrno;
}

}  // namespace

void armFatalSignals(const GiveBack& giveBack) {
  const sig_atomic_t next = 1 - gCurrentSlot;
  RestoreSlot& slot = gSlots[next];
  slot.length = std::min(giveBack.bytes.size(), kRoom);
  std::copy_n(giveBack.bytes.data(), slot.length, slot.bytes);
  slot.stdoutSettings = giveBack.stdoutSettings;
  slot.ttySettings = giveBack.ttySettings;
  slot.ttyFd = giveBack.ttyFd;
  slot.ttyFlags = giveBack.ttyFlags;
  slot.takeBackLength = std::min(giveBack.takeBackBytes.size(), kRoom);
  std::copy_n(giveBack.takeBackBytes.data(), slot.takeBackLength, slot.takeBackBytes);
  slot.rawStdout = giveBack.rawStdout;
  slot.rawTty = giveBack.rawTty;
  gCurrentSlot = next;
  gArmed = 1;
}

void disarmFatalSignals() { gArmed = 0; }

void deferEndSignals() {
  prepareSignalWake();
  gDeferEnd = 1;
}

int endSignal() { return gEndSignal; }

void installFatalSignals(const GiveBack& giveBack) {
  armFatalSignals(giveBack);
  if (gFatalInstalled != 0) return;
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < kFatalCount; ++i) {
    (void)::sigaction(kFatalSignals[i], &action, &gSavedFatal[i]);
    // A signal the process was started to ignore (as under nohup) stays ignored.
    if (gSavedFatal[i].sa_handler == SIG_IGN) {
      (void)::sigaction(kFatalSignals[i], &gSavedFatal[i], nullptr);
    }
  }
  gFatalInstalled = 1;
}

void removeFatalSignals() {
  gArmed = 0;
  if (gFatalInstalled == 0) return;
  for (size_t i = 0; i < kFatalCount; ++i) {
    (void)::sigaction(kFatalSignals[i], &gSavedFatal[i], nullptr);
  }
  gFatalInstalled = 0;
}

void installStopSignals() {
  if (gStopInstalled != 0) return;
  (void)::sigaction(SIGTSTP, nullptr, &gSavedStop);
  (void)::sigaction(SIGCONT, nullptr, &gSavedContinue);
  // Started with stops ignored (no job control above): they stay ignored.
  if (gSavedStop.sa_handler != SIG_IGN) setStopHandler();
  struct sigaction action {};
  action.sa_handler = onContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  (void)::sigaction(SIGCONT, &action, nullptr);
  gStopInstalled = 1;
}

void removeStopSignals() {
  if (gStopInstalled == 0) return;
  (void)::sigaction(SIGTSTP, &gSavedStop, nullptr);
  (void)::sigaction(SIGCONT, &gSavedContinue, nullptr);
  gStopInstalled = 0;
}

void installWindowSignal() {
  if (gWindowInstalled != 0) return;
  prepareSignalWake();
  struct sigaction action {};
  action.sa_handler = onWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  (void)::sigaction(SIGWINCH, &action, &gSavedWindow);
  gWindowInstalled = 1;
}

void removeWindowSignal() {
  if (gWindowInstalled == 0) return;
  (void)::sigaction(SIGWINCH, &gSavedWindow, nullptr);
  gWindowInstalled = 0;
  gWindowChanged = 0;
}

bool takeWindowChange() {
  if (gWindowChanged == 0) return false;
  gWindowChanged = 0;
  return true;
}

}  // namespace mvex
