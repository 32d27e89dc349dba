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

// Starts "/bin/sh -c commandLine"; its process id, or -1 when no process could be made. In a
// process group of its own when `ownGroup`, and in the terminal's foreground when `foreground`.
pid_t startShell(const std::string& commandLine, bool ownGroup, bool foreground) {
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
  return pid;
}

}  // namespace

// SIGCHLD wakes the one wait for as long as a command runs: a stop of its job has no other
// sign, and without a pidfd (an old kernel) neither has its end. The handler found is put back.
class RunningCommand::ChildChangeWake {
 public:
  ChildChangeWake() {
    prepareSignalWake();  // the SIGCHLD must reach the wait, whoever waits
    struct sigaction action {};
    action.sa_handler = [](int) { wakeFromSignal(); };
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

RunningCommand::RunningCommand(const std::string& commandLine, TerminalHandover& terminal)
    : terminal_(terminal) {
  // The shell would see the line only up to a 0x00 byte: a different command than asked for.
  if (commandLine.empty() || commandLine.find('\0') != std::string::npos) {
    result_ = CommandResult{};
    return;
  }
  terminal_.suspend();
  suspended_ = true;
  foreground_ = terminal.lendsForeground() && leadsTerminal();
  // Without the foreground the command still gets a group of its own when the program does
  // not take the terminal over, so that a signal passed on reaches its whole job.
  ownGroup_ = foreground_ || !terminal.lendsForeground();
  // What a stop of the command gives back to this process's shell: the settings as they are
  // before the command can change them.
  if (foreground_) before_ = terminalSettings();
  wake_ = std::make_unique<ChildChangeWake>();
  pid_ = startShell(commandLine, ownGroup_, foreground_);
  if (pid_ < 0) {
    finish(-1);
    return;
  }
  pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  gCommandEnding = 0;
  gCommandOwnGroup = ownGroup_ ? 1 : 0;
  gCommandHasTerminal = foreground_ ? 1 : 0;
  gCommandPid = pid_;
}

RunningCommand::~RunningCommand() {
  // Left before its end (the program ends meanwhile): its job goes with it.
  if (!result_) finish(killAndReap(pid_, ownGroup_));
}

void RunningCommand::addTo(EventWait& wait) const {
  wait.watch(WaitSource::kCommand, result_ ? -1 : pidfd_.get());
  wait.until(WaitDeadline::kGrace, result_ ? std::nullopt : graceEnd_);
}

std::optional<CommandResult> RunningCommand::check(TimePoint now) {
  while (!result_) {
    // A stop that came before the command's id was known is passed on now.
    if (gCommandEnding == 0 && stopSignalNoted() != 0) endRunningCommand(stopSignalNoted());
    const bool ending = gCommandEnding != 0;
    if (ending && !graceEnd_) graceEnd_ = now + kEndGrace;
    if (ending && now >= *graceEnd_) {
      finish(killAndReap(pid_, ownGroup_));
      break;
    }
    // Only a job of its own is watched for stops, and only until it is asked to end: one that
    // shares this process's group is stopped and continued together with it by the terminal.
    int status = 0;
    const int flags = WNOHANG | (foreground_ && !ending ? WUNTRACED : 0);
    const pid_t done = ::waitpid(pid_, &status, flags);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) return std::nullopt;
    if (done == pid_ && WIFSTOPPED(status)) {
      stopWithCommand(pid_, before_);
      continue;
    }
    finish(done == pid_ ? status : -1);
  }
  return result_;
}

void RunningCommand::finish(int status) {
  if (pid_ > 0) {
    gCommandPid = 0;
    if (foreground_) giveForeground(::getpgrp());
    gCommandHasTerminal = 0;
  }
  wake_.reset();
  if (suspended_) terminal_.resume();
  suspended_ = false;
  result_ = commandResult(status);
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
