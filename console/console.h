#ifndef MVEX_CONSOLE_CONSOLE_H_
#define MVEX_CONSOLE_CONSOLE_H_

#include <string>
#include <string_view>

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
/// plain mode, with the terminal left as suspendConsole gave it back; when it failed because
/// the terminal hung up meanwhile, terminalGone() turns true as well.
void resumeConsole();

/// Learns the screen size and cursor position anew when the window-size handler noted a
/// change since the last call (installStopSignals notes one after a stop as well).
void serviceWindowChange();

/// Shows `text` on the user's terminal's status line; nothing where there is none (plain mode,
/// or a description without one).
void showStatusLine(std::string_view text);

/// Takes away the text shown with showStatusLine; nothing when none is shown.
void clearStatusLine();

/// True while the console is in plain mode: the terminal is not taken over and bytes are
/// written as they are.
[[nodiscard]] bool consolePlain();

/// The terminal type `TERM` named when the terminal database did not know it and the console
/// drives the terminal with its built-in ANSI description; empty otherwise (also in plain mode).
[[nodiscard]] std::string unknownTerminalType();

/// True once the user's terminal is gone: its key handle hung up or failed (EIO), or it was no
/// longer there to be taken over again after an external command (hung up meanwhile). Stays true
/// after closeConsole; nothing resets it but the next openConsole.
[[nodiscard]] bool terminalGone();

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
