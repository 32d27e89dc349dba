#ifndef MVEX_APP_HEADLESS_TERMINAL_H_
#define MVEX_APP_HEADLESS_TERMINAL_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/received_log.h"
#include "console/user_terminal.h"
#include "io/output_queue.h"
#include "io/unique_fd.h"

namespace mvex {

/// The terminal of a scripted session that takes no terminal over: the board's bytes go to
/// standard output (byte for byte, or shown as the screen shows them when it is a terminal),
/// what mvexterm says goes to standard error, and no key ever comes. A progress bar is drawn
/// only when standard error is a terminal. Standard output is written without blocking (see
/// OutputQueue): a reader that stops for `patience` ends the session, as a log that fails does.
/// Standard error is written the same way, each message handed over before the next step: a
/// reader that stops costs a message at most the patience, and then its messages are lost.
class HeadlessTerminal final : public UserTerminal {
 public:
  /// Looks at what standard output and standard error are, once. `log` (none: nullptr) is
  /// watched too: once it failed, the session is asked to stop.
  HeadlessTerminal(std::optional<std::chrono::steady_clock::duration> patience,
                   const ReceivedLog* log);

  void print(std::string_view text) override;
  void printReceived(std::string_view bytes) override;
  bool keepsZeroBytes() override { return !boardOnTerminal_; }
  void failedStep(std::string_view message) override;
  void nameStepFile(std::string_view name) override { stepFile_ = name; }
  void newLine() override;
  void skipColumns(int n) override;
  void locate(int row, int column, int cursor) override;
  int cursorRow() override { return 0; }
  int cursorColumn() override { return column_; }
  KeyString readKey() override { return {}; }
  void awaitAnyKey() override {}
  void promptLine(std::string_view) override {}
  std::optional<std::string> answerKey(int) override { return std::nullopt; }
  TerminalHandover& handover() override { return handover_; }
  bool showsProgress() override { return messagesOnTerminal_; }
  /// On standard error's row of its own, when that is a terminal and the board's bytes go
  /// elsewhere; rewritten in place.
  void showLoadProgress(std::string_view text) override;
  bool stopRequested() override;
  int keyFd() override { return -1; }
  std::optional<TimePoint> keyDeadline() override { return std::nullopt; }

  /// Hands standard output what still waits, within the patience.
  void finishOutput() { output_.finish(); }
  /// How the writing of standard output stands.
  [[nodiscard]] OutputState outputState() const { return output_.state(); }

 private:
  /// Sends an external command's standard output to standard error while it runs, so that
  /// standard output holds the board's bytes alone.
  class OutputHandover final : public TerminalHandover {
   public:
    void suspend() override;
    void resume() override;
    bool lendsForeground() const override { return false; }

   private:
    UniqueFd savedOutput_;
  };

  void writeMessage(std::string_view text);

  bool boardOnTerminal_ = false;
  bool messagesOnTerminal_ = false;
  bool loadProgressShown_ = false;
  int column_ = 1;
  OutputQueue output_;
  OutputQueue messages_;
  const ReceivedLog* log_;
  std::string stepFile_;
  OutputHandover handover_;
};

}  // namespace mvex

#endif  // MVEX_APP_HEADLESS_TERMINAL_H_
