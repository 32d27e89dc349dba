#include "app/headless_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/stop_signals.h"
#include "console/screen_output.h"

namespace mvex {

HeadlessTerminal::HeadlessTerminal(std::optional<std::chrono::steady_clock::duration> patience,
                                   const ReceivedLog* log)
    : boardOnTerminal_(::isatty(STDOUT_FILENO) == 1),
      messagesOnTerminal_(::isatty(STDERR_FILENO) == 1),
      log_(log) {
  output_.attach(STDOUT_FILENO, patience);
  messages_.attach(STDERR_FILENO, patience);
}

void HeadlessTerminal::writeMessage(std::string_view text) {
  // Nobody is left to tell about a failure. A standard error that takes nothing holds the
  // session at most the patience, and not at all once it is asked to stop: what it has no
  // room for then is dropped.
  messages_.write(text);
  messages_.finish();
}

void HeadlessTerminal::showLoadProgress(std::string_view text) {
  if (!messagesOnTerminal_ || boardOnTerminal_) return;
  writeMessage("\r" + std::string(text) + "\x1b[K");
  loadProgressShown_ = !text.empty();
}

void HeadlessTerminal::print(std::string_view text) {
  // A message takes the row of a Load's progress, which is drawn again after it.
  if (loadProgressShown_) showLoadProgress("");
  writeMessage(text);
  for (const char byte : text) column_ = byte == '\n' || byte == '\r' ? 1 : column_ + 1;
}

void HeadlessTerminal::printReceived(std::string_view bytes) {
  if (!boardOnTerminal_) {
    output_.write(bytes);
    return;
  }
  std::string shown;
  shown.reserve(bytes.size());
  char encoded[kMaxEncodedByte];
  for (const char byte : bytes) {
    shown.append(encoded, encodeScreenByte(static_cast<unsigned char>(byte), encoded));
  }
  output_.write(shown);
}

void HeadlessTerminal::failedStep(std::string_view message) {
  // Messages stand apart from the board's bytes: no prompt to draw again, and the file named.
  // A step cut short by a stop (a compiler given the signal) did not fail: the stop is told.
  if (stopSignal() != 0) return;
  if (cursorColumn() > 1) newLine();
  print(escapeControls(stepFile_.empty() ? std::string(message)
                                         : stepFile_ + ": " + std::string(message)));
  newLine();
}

void HeadlessTerminal::newLine() { print("\n"); }

void HeadlessTerminal::skipColumns(int n) {
  if (!messagesOnTerminal_ || n <= 0) return;
  writeMessage("\x1b[" + std::to_string(n) + "C");
  column_ += n;
}

void HeadlessTerminal::locate(int row, int column, int) {
  // Only moves within the current line can be made without knowing the screen.
  if (!messagesOnTerminal_ || row != 0 || column <= 0) return;
  writeMessage("\r");
  if (column > 1) writeMessage("\x1b[" + std::to_string(column - 1) + "C");
  column_ = column;
}

bool HeadlessTerminal::stopRequested() {
  // A reader that went away (a closed pipe) loses nothing of ours; one that stopped reading
  // ends the session.
  const bool outputStalled = output_.state() == OutputState::kTimedOut;
  const bool logFailed = log_ != nullptr && log_->state() != OutputState::kOpen;
  return stopSignal() != 0 || outputStalled || logFailed;
}

void HeadlessTerminal::OutputHandover::suspend() {
  savedOutput_.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (savedOutput_.get() >= 0) (void)::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void HeadlessTerminal::OutputHandover::resume() {
  if (savedOutput_.get() < 0) return;
  (void)::dup2(savedOutput_.get(), STDOUT_FILENO);
  savedOutput_.reset();
}

}  // namespace mvex
