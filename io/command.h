#ifndef MVEX_IO_COMMAND_H_
#define MVEX_IO_COMMAND_H_

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/clock.h"
#include "io/event_wait.h"
#include "io/unique_fd.h"

namespace mvex {

/// Hands the user's terminal to an external command and takes it back afterwards. The console
/// implements it; io only calls it.
class TerminalHandover {
 public:
  virtual ~TerminalHandover() = default;
  /// Puts the terminal back into the state it had before the program started.
  virtual void suspend() = 0;
  /// Takes the terminal back into the program's own mode.
  virtual void resume() = 0;
  /// Whether the command may have the terminal's foreground to itself. A session that runs
  /// without taking the terminal over says no: Ctrl+C then reaches the program, which ends and
  /// passes the signal on to the command.
  [[nodiscard]] virtual bool lendsForeground() const { return true; }
};

/// How an external command ended.
struct CommandResult {
  enum class Kind {
    kNotRun,     ///< nothing ran: empty line, a 0x00 byte in it, no shell, or exit code 127
    kExited,     ///< the command exited; `code` is its exit code (0 to 255, 126: not executable)
    kSignalled,  ///< a signal ended it; `code` is the signal number
  };
  Kind kind = Kind::kNotRun;
  int code = 0;
  bool operator==(const CommandResult&) const = default;
};

/// An external command run through the POSIX shell ("/bin/sh -c commandLine", the line
/// unchanged) that the program's one wait watches instead of waiting for it: the caller adds it
/// to each of its waits (addTo) and looks at it after each (check) until it ended. The terminal
/// is suspended from the start to the end (resumed on every outcome). When the program leads its
/// terminal, the command runs as a process group of its own in the terminal's foreground (so
/// Ctrl+C reaches the command, not the program), and the foreground comes back afterwards.
/// Job control works as in a shell: when the command is stopped (Ctrl+Z), the terminal's
/// foreground and the settings the command found are taken back, and the program stops itself
/// so that its own shell sees the whole job stopped; once continued (fg) it hands the terminal
/// to the command again with the settings the command had and continues it. An empty line or
/// one holding a 0x00 byte runs nothing and leaves the terminal alone. Once endRunningCommand
/// passed a signal on, the command gets a short grace to end; then its job is killed, so the
/// program is never held by a command that ignores the signal. A command still running when
/// its object goes is killed with its job.
class RunningCommand {
 public:
  RunningCommand(const std::string& commandLine, TerminalHandover& terminal);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  /// Adds what ends the command's wait: its end (a pidfd; a stop wakes the wait by SIGCHLD), and
  /// the end of its grace once it was asked to end.
  void addTo(EventWait& wait) const;

  /// Looks at the command after a wait that ended at `now`: passes a stop of its job on, gives
  /// a command asked to end its grace or kills it once the grace is over. How it ended, once it
  /// did; nothing while it runs.
  [[nodiscard]] std::optional<CommandResult> check(TimePoint now);

 private:
  class ChildChangeWake;
  void finish(int status);

  TerminalHandover& terminal_;
  bool suspended_ = false;
  bool foreground_ = false;
  bool ownGroup_ = false;
  std::optional<termios> before_;
  std::unique_ptr<ChildChangeWake> wake_;
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<TimePoint> graceEnd_;
  std::optional<CommandResult> result_;
};

/// For a fatal-signal handler: sends `signal` to the running command (RunningCommand) (its whole
/// process group when it has one of its own) and takes the terminal's foreground back from it,
/// so that the command does not outlive the program holding the terminal. Does nothing when
/// no command runs. Async-signal-safe. The command then has no more than a short grace.
void endRunningCommand(int signal);

/// `word` quoted for the POSIX shell as one argument whose bytes reach the command unchanged:
/// in single quotes, each ' written as '\''. A 0x00 byte cannot reach a command at all; a word
/// holding one is refused by `RunningCommand`.
std::string shellQuote(std::string_view word);

}  // namespace mvex

#endif  // MVEX_IO_COMMAND_H_
