#include "app/headless_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/stop_signals.h"
#include "console/screen_output.h"
#include "io/write_all.h"

namespace mvex {

HeadlessTerminal::HeadlessTerminal()
    : boardOnTerminal_(::isatty(STDOUT_FILENO) == 1),
      messagesOnTerminal_(::isatty(STDERR_FILENO) == 1) {}

void HeadlessTerminal::writeMessage(std::string_view text) {
  (void)writeAll(STDERR_FILENO, text);  // nobody is left to tell about a failure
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
    (void)writeAll(STDOUT_FILENO, bytes);  // a reader that went away loses nothing of ours
    return;
  }
  std::string shown;
  shown.reserve(bytes.size());
  char encoded[kMaxEncodedByte];
  for (const char byte : bytes) {
    shown.append(encoded, encodeScreenByte(static_cast<unsigned char>(byte), encoded));
  }
  (void)writeAll(STDOUT_FILENO, shown);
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

bool HeadlessTerminal::stopRequested() { return stopSignal() != 0; }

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
