#ifndef MVEX_CONSOLE_CONSOLE_HANDOVER_H_
#define MVEX_CONSOLE_CONSOLE_HANDOVER_H_

#include "io/command.h"

namespace mvex {

class Console;

/// Gives the console's terminal to an external command and takes it over again afterwards.
/// When the console cannot take the terminal over again it carries on in plain mode.
class ConsoleHandover final : public TerminalHandover {
 public:
  /// A handover of `console`'s terminal.
  explicit ConsoleHandover(Console& console) : console_(console) {}
  /// Gives the terminal back as it was found (Console::suspend).
  void suspend() override;
  /// Takes the terminal over again (Console::resume).
  void resume() override;

 private:
  Console& console_;
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_HANDOVER_H_
