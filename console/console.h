#ifndef MVEX_CONSOLE_CONSOLE_H_
#define MVEX_CONSOLE_CONSOLE_H_

#include <string>
#include <string_view>

#include "console/console_output.h"

namespace mvex {

/// Takes the terminal over: raw key input from "/dev/tty", the start sequences, the fatal-
/// signal and window-size handlers, the screen size and cursor position. When the terminal
/// cannot be taken over (TERM unset, TERM unknown while standard output is no terminal, no
/// automatic margins, not a terminal, not in the foreground) the console stays in plain mode
/// and the terminal is left as it was. A TERM the terminal database does not know, on a
/// terminal, is driven with a built-in ANSI description (unknownTerminalType).
void openConsole();

/// Gives the terminal back as it was found and switches to plain mode; nothing in plain mode.
void closeConsole();

/// Gives the terminal back as closeConsole does, keeping the mode for resumeConsole.
void suspendConsole();

/// Takes the terminal over again after suspendConsole. When that fails the console goes to
/// plain mode, with the terminal left as suspendConsole gave it back.
void resumeConsole();

/// The terminal type `TERM` named when the terminal database did not know it and the console
/// drives the terminal with its built-in ANSI description; empty otherwise (also in plain mode).
[[nodiscard]] std::string unknownTerminalType();

/// Opens the console for its lifetime and closes it at its end. Declared first in main, so
/// that everything declared after it is closed before the terminal is given back.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_H_
