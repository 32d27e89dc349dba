#include "io/command.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "io/event_wait.h"
#include "io/unique_fd.h"
#include "io/signal_end.h"

namespace mvex {
namespace {

constexpr int kNoSuchCommand = 127;

// The result for a wait status (-1: no process could be made).
CommandResult commandResult(int status) {
  using Kind = CommandResult::Kind;
  if (status == -1) return {Kind::kNotRun, 0};
  if (WIFSIGNALED(status)) return {Kind::kSignalled, WTERMSIG(status)};
  const int code = WEXITSTATUS(status);
  if (code == kNoSuchCommand) return {Kind::kNotRun, 0};
  return {Kind::kExited, code};
}

// What a fatal-signal handler needs to end the running command: its process id (0 when none
// runs), whether it leads a process group of its own, and whether that group was given the
// terminal's foreground.
volatile sig_atomic_t gCommandPid = 0;
volatile sig_atomic_t gCommandOwnGroup = 0;
volatile sig_atomic_t gCommandHasTerminal = 0;
// Set when a signal was passed on to the command: its end is waited for a short grace only.
volatile sig_atomic_t gCommandEnding = 0;

constexpr auto kEndGrace = std::chrono::milliseconds(500);

// Suspends the terminal for as long as it lives and resumes it on every path.
class SuspendedTerminal {
 public:
  explicit SuspendedTerminal(TerminalHandover& terminal) : terminal_(terminal) {
    terminal_.suspend();
  }
  SuspendedTerminal(const SuspendedTerminal&) = delete;
  SuspendedTerminal& operator=(const SuspendedTerminal&) = delete;
  ~SuspendedTerminal() { terminal_.resume(); }

 private:
  TerminalHandover& terminal_;
};

// Whether this process's group is the foreground group of the terminal on standard input.
bool leadsTerminal() {
  return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Gives the terminal's foreground to `group` with SIGTTOU held back: a process outside the
// foreground group that changes it would otherwise be stopped.
void giveForeground(pid_t group) {
  sigset_t hold;
  sigset_t previous;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  (void)::pthread_sigmask(SIG_BLOCK, &hold, &previous);
  (void)::tcsetpgrp(STDIN_FILENO, group);  // the terminal may be gone; nothing to do then
  (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Terminal settings of standard input, when it is a terminal.
std::optional<termios> terminalSettings() {
  termios settings{};
  if (::tcgetattr(STDIN_FILENO, &settings) != 0) return std::nullopt;
  return settings;
}

void applyTerminalSettings(const std::optional<termios>& settings) {
  if (!settings) return;
  sigset_t hold;
  sigset_t previous;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  (void)::pthread_sigmask(SIG_BLOCK, &hold, &previous);
  (void)::tcsetattr(STDIN_FILENO, TCSADRAIN, &*settings);  // best effort, as a shell does
  (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The command's job was stopped (Ctrl+Z): the terminal goes back to this process with the
// settings it had before the command ran, this process stops as part of the same job, and once
// the user continues it (fg) the command gets the terminal and its own settings back and is
// continued too.
void stopWithCommand(pid_t group, const std::optional<termios>& before) {
  const std::optional<termios> commandSettings = terminalSettings();
  giveForeground(::getpgrp());
  gCommandHasTerminal = 0;
  applyTerminalSettings(before);
  // Stopped as Ctrl+Z would, whatever handler SIGTSTP has; going on once continued. An orphaned
  // process group (no job-control shell above) is not stopped by the kernel: no wait then.
  raiseWithDefaultAction(SIGTSTP);
  applyTerminalSettings(commandSettings);
  giveForeground(group);
  gCommandHasTerminal = 1;
  (void)::kill(-group, SIGCONT);
}

// The command's grace to end is over, or cannot be waited for: its job is killed. The wait
// status.
int killAndReap(pid_t pid, bool ownGroup) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return status;
  (void)::kill(ownGroup ? -pid : pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Wakes the wait for a command when its job stops or ends (a pidfd tells the end alone).
void noteChildChange(int) { wakeFromSignal(); }

// Keeps SIGCHLD waking the one wait for as long as it lives; the handler found is put back.
class ChildChangeWake {
 public:
  ChildChangeWake() {
    struct sigaction action {};
    action.sa_handler = noteChildChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGCHLD, &action, &previous_) == 0;
  }
  ChildChangeWake(const ChildChangeWake&) = delete;
  ChildChangeWake& operator=(const ChildChangeWake&) = delete;
  ~ChildChangeWake() {
    if (installed_) (void)::sigaction(SIGCHLD, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

// Waits for the command `pid` to end, in the one wait, so that the program goes on reading the
// line meanwhile; stops of a job in the foreground are passed on as Ctrl+Z (stopWithCommand).
// A command sent a signal that ends the program gets a short grace to end, then its job is
// killed. Its wait status in `status`; the id waited for, or -1.
pid_t awaitCommand(pid_t pid, bool ownGroup, bool foreground, const std::optional<termios>& before,
                   int& status) {
  prepareSignalWake();  // the SIGCHLD of a stop must reach the wait, whoever calls
  const ChildChangeWake wake;
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  EventWait wait;
  wait.watch(WaitSource::kCommand, pidfd.get());
  bool graceGiven = false;
  for (;;) {
    // A stop that came before the command's id was known is passed on now.
    if (gCommandEnding == 0 && stopSignalNoted() != 0) endRunningCommand(stopSignalNoted());
    const bool ending = gCommandEnding != 0;
    if (ending && !graceGiven) {
      wait.until(WaitDeadline::kGrace, Clock::now() + kEndGrace);
      graceGiven = true;
    } else if (ending && (pidfd.get() < 0 || wait.due(WaitDeadline::kGrace))) {
      status = killAndReap(pid, ownGroup);
      return pid;
    }
    // Only a job of its own is watched for stops, and only until it is asked to end: one that
    // shares this process's group is stopped and continued together with it by the terminal.
    // Without a pidfd (an old kernel) the wait for the end blocks, unless the end is asked for.
    const int flags = (foreground && !ending ? WUNTRACED : 0) |
                      (pidfd.get() >= 0 || ending ? WNOHANG : 0);
    const pid_t done = ::waitpid(pid, &status, flags);
    if (done < 0 && errno == EINTR) continue;
    if (done == pid && WIFSTOPPED(status)) {
      stopWithCommand(pid, before);
      continue;
    }
    if (done != 0) return done;
    // Without a pidfd the grace is not waited for: the next round kills the job.
    if (ending && pidfd.get() < 0) continue;
    (void)wait.run();
  }
}

// Runs "/bin/sh -c commandLine" and waits for it; the wait status, or -1 when no process
// could be made. When this process leads the terminal, the shell runs as a job of its own in
// the terminal's foreground, as a shell runs a command: Ctrl+C and Ctrl+\ reach the command
// alone, and a fatal signal to this process can be passed on to the command's whole group.
int runShell(const std::string& commandLine, bool lendForeground) {
  const bool foreground = lendForeground && leadsTerminal();
  // Without the foreground the command still gets a group of its own when the program does
  // not take the terminal over, so that a signal passed on reaches its whole job.
  const bool ownGroup = foreground || !lendForeground;
  // What a stop of the command gives back to this process's shell: the settings as they are
  // before the command can change them.
  const std::optional<termios> before = foreground ? terminalSettings() : std::nullopt;
  char shell[] = "sh";
  char option[] = "-c";
  char* const argv[] = {shell, option, const_cast<char*>(commandLine.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The terminal ignores these for its own writes; the command gets the usual actions.
    (void)::signal(SIGPIPE, SIG_DFL);
    (void)::signal(SIGXFSZ, SIG_DFL);
    if (ownGroup) (void)::setpgid(0, 0);
    if (foreground) giveForeground(::getpid());
    ::execve("/bin/sh", argv, environ);
    ::_exit(127);
  }
  if (ownGroup) (void)::setpgid(pid, pid);  // also done by the child; whichever runs first counts
  if (foreground) giveForeground(pid);
  gCommandEnding = 0;
  gCommandOwnGroup = ownGroup ? 1 : 0;
  gCommandHasTerminal = foreground ? 1 : 0;
  gCommandPid = pid;
  int status = 0;
  const pid_t done = awaitCommand(pid, ownGroup, foreground, before, status);
  gCommandPid = 0;
  if (foreground) giveForeground(::getpgrp());
  gCommandHasTerminal = 0;
  return done == pid ? status : -1;
}

}  // namespace

CommandResult runCommand(const std::string& commandLine, TerminalHandover& terminal) {
  if (commandLine.empty()) return {};
  // The shell would see the line only up to a 0x00 byte: a different command than asked for.
  if (commandLine.find('\0') != std::string::npos) return {};
  int status;
  {
    const SuspendedTerminal suspended(terminal);
    status = runShell(commandLine, terminal.lendsForeground());
  }
  return commandResult(status);
}

void endRunningCommand(int signal) {
  const pid_t pid = gCommandPid;
  if (pid <= 0) return;
  gCommandEnding = 1;
  (void)::kill(gCommandOwnGroup != 0 ? -pid : pid, signal);
  if (gCommandHasTerminal != 0) {
    gCommandHasTerminal = 0;
    giveForeground(::getpgrp());
  }
}

std::string shellQuote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace mvex
