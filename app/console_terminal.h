/*
 * Adapts a Console to the UserTerminal interface: every override hands its call, arguments and
 * result straight to the Console it was built with, so the terminal keeps no state beyond that
 * reference. The Console is held by reference, not owned, and must outlive the ConsoleTerminal.
 */
#ifndef MVEX_APP_CONSOLE_TERMINAL_H_
#define MVEX_APP_CONSOLE_TERMINAL_H_

#include <optional>
#include <string>
#include <string_view>

#include "app/user_terminal.h"
#include "console/console.h"

namespace mvex {

/// The real terminal: the console of the console session.
class ConsoleTerminal final : public UserTerminal {
 public:
  /// The terminal of `console`.
  explicit ConsoleTerminal(Console& console) : console_(console) {}
  void print(std::string_view text) override { console_.print(text); }
  void newLine() override { console_.newLine(); }
  void skipColumns(int n) override { console_.skipColumns(n); }
  void locate(int row, int column, int cursor) override { console_.locate(row, column, cursor); }
  int cursorRow() override { return console_.cursorRow(); }
  int cursorColumn() override { return console_.cursorColumn(); }
  KeyString readKey() override { return console_.readKey(); }
  int waitKey() override { return console_.waitKey(); }
  void awaitAnyKey() override { console_.awaitAnyKey(); }
  std::optional<std::string> promptLine(std::string_view prompt) override {
    return console_.promptLine(prompt);
  }
  int keyFd() override { return console_.keyFd(); }
  std::optional<TimePoint> keyDeadline() override { return console_.keyDeadline(); }
  bool gone() override { return console_.gone(); }
  bool stopRequested() override { return console_.stopRequested(); }
  std::string unknownTerminalType() override { return console_.unknownTerminalType(); }
  void showStatus(std::string_view text) override { console_.showStatus(text); }
  void clearStatus() override { console_.clearStatus(); }
  // Returns the console's own TerminalHandover by reference, so whatever is done through it acts
  // on the console itself.
  TerminalHandover& handover() override { return console_.handover(); }

 private:
  Console& console_;
};

}  // namespace mvex

#endif  // MVEX_APP_CONSOLE_TERMINAL_H_
