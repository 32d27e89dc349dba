/*
 * Forwards each UserTerminal call of ConsoleTerminal to the console's free functions in this
 * namespace, one call each, with no state of its own. Names shared with the members are qualified
 * with mvex:: so that the call reaches the free function and not the member itself.
 */
#include "app/console_terminal.h"

#include "console/console.h"
#include "console/console_output.h"
#include "console/console_signals.h"
#include "console/keyboard.h"
#include "console/line_editor.h"

namespace mvex {

void ConsoleTerminal::print(std::string_view text) { mvex::print(text); }
void ConsoleTerminal::newLine() { mvex::newLine(); }
void ConsoleTerminal::skipColumns(int n) { mvex::skipColumns(n); }
void ConsoleTerminal::locate(int row, int column, int cursor) { mvex::locate(row, column, cursor); }
int ConsoleTerminal::cursorRow() { return mvex::cursorRow(); }
int ConsoleTerminal::cursorColumn() { return mvex::cursorColumn(); }
KeyString ConsoleTerminal::readKey() { return mvex::readKey(); }
int ConsoleTerminal::waitKey() { return mvex::waitKey(); }
// awaitAnyKey has no console function of its own here, so it goes through sleepMs.
void ConsoleTerminal::awaitAnyKey() { sleepMs(-1); }
std::optional<std::string> ConsoleTerminal::promptLine(std::string_view prompt) {
  return mvex::promptLine(prompt);
}
int ConsoleTerminal::keyFd() { return keyInputFd(); }
std::optional<TimePoint> ConsoleTerminal::keyDeadline() { return mvex::keyDeadline(); }
bool ConsoleTerminal::gone() { return terminalGone(); }
// Any nonzero value from endSignal counts as a request to stop, and zero means none.
bool ConsoleTerminal::stopRequested() { return endSignal() != 0; }
std::string ConsoleTerminal::unknownTerminalType() { return mvex::unknownTerminalType(); }
void ConsoleTerminal::showStatus(std::string_view text) { showStatusLine(text); }
void ConsoleTerminal::clearStatus() { clearStatusLine(); }

}  // namespace mvex
