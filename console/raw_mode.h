#ifndef MVEX_CONSOLE_RAW_MODE_H_
#define MVEX_CONSOLE_RAW_MODE_H_

#include <termios.h>

#include <string_view>

#include "console/console_signals.h"
#include "io/unique_fd.h"

namespace mvex {

/// The user's terminal in raw mode: the "/dev/tty" handle keys and answers are read from,
/// non-blocking while taken, and standard output's and the handle's settings, as found and as
/// set. The settings found at the first take are the ones every give-back puts back: a command
/// run in between (stty in a compiler script) does not decide what the user gets back.
class RawMode {
 public:
  /// Opens the handle and applies raw mode: standard output with OPOST, the handle without
  /// canonical input, echo or flow control, BRKINT on. False, with every setting already changed
  /// put back, when standard input or output is no terminal, the process is not in the
  /// terminal's foreground or a setting cannot be read or applied.
  [[nodiscard]] bool take();

  /// Puts back the settings found (the handle's, then standard output's, so that the terminal is
  /// exactly as found) and closes the handle; nothing while not taken.
  void giveBack();

  /// True between a successful take and the next giveBack.
  [[nodiscard]] bool taken() const { return taken_; }

  /// The terminal handle while taken; -1 otherwise.
  [[nodiscard]] int fd() const { return tty_.get(); }

  /// What the fatal-signal and stop handlers put back and apply again, with `bytes` written
  /// before the settings are put back and `takeBack` after a stop (armFatalSignals).
  [[nodiscard]] GiveBack handlerGiveBack(std::string_view bytes, std::string_view takeBack) const;

 private:
  bool taken_ = false;
  UniqueFd tty_;
  termios savedStdout_{};       // standard output's settings as found at the first take
  termios savedTty_{};          // the handle's, read after OPOST was added to standard output
  bool settingsFound_ = false;  // the two above hold the settings found at the first take
  int savedTtyFlags_ = 0;
  termios rawStdout_{};  // standard output's settings while taken
  termios rawTty_{};     // the handle's settings while taken
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_RAW_MODE_H_
