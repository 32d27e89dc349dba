#ifndef MVEX_APP_HEADLESS_TERMINAL_H_
#define MVEX_APP_HEADLESS_TERMINAL_H_

#include <string>
#include <string_view>

#include "app/user_terminal.h"
#include "io/unique_fd.h"

namespace mvex {

/// The terminal of a scripted session that takes no terminal over: the board's bytes go to
/// standard output (byte for byte, or shown as the screen shows them when it is a terminal),
/// what mvexterm says goes to standard error, and no key ever comes. A progress bar is drawn
/// only when standard error is a terminal.
class HeadlessTerminal final : public UserTerminal {
 public:
  /// Looks at what standard output and standard error are, once.
  HeadlessTerminal();

  void print(std::string_view text) override;
  void printReceived(std::string_view bytes) override;
  void newLine() override;
  void skipColumns(int n) override;
  void locate(int row, int column, int cursor) override;
  int cursorRow() override { return 0; }
  int cursorColumn() override { return column_; }
  KeyString readKey() override { return {}; }
  int waitKey() override { return -1; }
  void awaitAnyKey() override {}
  std::optional<std::string> promptLine(std::string_view) override { return std::nullopt; }
  TerminalHandover& handover() override { return handover_; }
  bool showsProgress() override { return messagesOnTerminal_; }
  /// On standard error's row of its own, when that is a terminal and the board's bytes go
  /// elsewhere; rewritten in place.
  void showLoadProgress(std::string_view text) override;
  bool stopRequested() override;
  int keyFd() override { return -1; }
  std::optional<TimePoint> keyDeadline() override { return std::nullopt; }

 private:
  /// Sends an external command's standard output to standard error while it runs, so that
  /// standard output holds the board's bytes alone.
  class OutputHandover final : public TerminalHandover {
   public:
    void suspend() override;
    void resume() override;

   private:
    UniqueFd savedOutput_;
  };

  void writeMessage(std::string_view text);

  bool boardOnTerminal_ = false;
  bool messagesOnTerminal_ = false;
  bool loadProgressShown_ = false;
  int column_ = 1;
  OutputHandover handover_;
};

}  // namespace mvex

#endif  // MVEX_APP_HEADLESS_TERMINAL_H_
