#ifndef MVEX_APP_CONSOLE_TERMINAL_H_
#define MVEX_APP_CONSOLE_TERMINAL_H_

#include <optional>
#include <string>
#include <string_view>

#include "app/user_terminal.h"
#include "console/console_handover.h"

namespace mvex {

/// The real terminal, through the process-wide console; the one place where the application
/// reaches the console's operations.
class ConsoleTerminal final : public UserTerminal {
 public:
  void print(std::string_view text) override;
  void newLine() override;
  void skipColumns(int n) override;
  void locate(int row, int column, int cursor) override;
  int cursorRow() override;
  int cursorColumn() override;
  KeyString readKey() override;
  int waitKey() override;
  void awaitAnyKey() override;
  std::optional<std::string> promptLine(std::string_view prompt) override;
  int keyFd() override;
  std::optional<TimePoint> keyDeadline() override;
  bool gone() override;
  bool stopRequested() override;
  std::string unknownTerminalType() override;
  void showStatus(std::string_view text) override;
  void clearStatus() override;
  TerminalHandover& handover() override { return handover_; }

 private:
  ConsoleHandover handover_;
};

}  // namespace mvex

#endif  // MVEX_APP_CONSOLE_TERMINAL_H_
