// The console's own bytes in and out: capability expansions, the text view, the key handle's
// waiting bytes and every write to the screen.

#include <unistd.h>

#include <cerrno>

#include "console/console.h"
#include "console/console_signals.h"

namespace mvex {
namespace {

// How long, in all, the last writes wait for a terminal that takes nothing once the program was
// asked to end.
constexpr auto kEndWriteWait = std::chrono::milliseconds(500);

}  // namespace

// Capability `capability` expanded for (column, row), both 0-based, with its padding.
std::string Console::capability(const std::string& capability, int column, int row) const {
  return termcap_.expanded(capability, column, row);
}

// Capability `capability`, which takes no arguments, with its padding.
std::string Console::capability(const std::string& capability) const {
  return termcap_.padded(capability);
}

// The last row of the text view: as fixed, else the whole screen as it stands.
int Console::viewLastRow() const {
  if (viewFirst_ != 0) return viewLast_;
  return rows_ == 0 ? 25 : rows_;
}

// Sets a text view still unset to span the whole screen as it stands.
void Console::fixTextView() {
  if (viewFirst_ != 0) return;
  viewLast_ = viewLastRow();
  viewFirst_ = 1;
}

// Reads every byte the terminal handle holds right now and hands it to the key reader; a
// hang-up or failure of the handle marks the terminal gone.
void Console::readWaitingInput() {
  if (raw_.fd() < 0) return;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(raw_.fd(), buffer, sizeof buffer);
    if (got > 0) {
      keys_.add(std::string_view(buffer, static_cast<size_t>(got)), KeyReader::Clock::now());
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || errno != EAGAIN) {
      // A hang-up or EIO: nobody is left at the terminal to type or to read.
      ttyAtEnd_ = true;
      terminalGone_ = true;
    }
    return;
  }
}

// Once the program was asked to end: writes through the non-blocking terminal handle, waiting
// for room at most kEndWriteWait in all, so that a window that takes nothing (frozen, or
// nobody reading it) cannot keep the program from ending.
void Console::writeBeforeEnd(std::string_view bytes) {
  if (!endWritesUntil_) endWritesUntil_ = Clock::now() + kEndWriteWait;
  while (!bytes.empty()) {
    const ssize_t done = ::write(raw_.fd(), bytes.data(), bytes.size());
    const int error = errno;
    if (done > 0) {
      bytes.remove_prefix(static_cast<size_t>(done));
      continue;
    }
    if (done < 0 && error == EINTR) continue;
    if (done < 0 && error == EAGAIN && Clock::now() < *endWritesUntil_) {
      EventWait wait;
      wait.watch(WaitSource::kScreen, raw_.fd(), POLLOUT);
      wait.until(WaitDeadline::kEndWrites, endWritesUntil_);
      (void)wait.run();
      continue;
    }
    return;
  }
}

// Writes all of `bytes` to standard output, retrying on EINTR and short writes; gives up
// silently when standard output fails. Once the program was asked to end, the bytes go through
// the non-blocking terminal handle and wait for room only a bounded time.
void Console::writeOut(std::string_view bytes) {
  // Nobody to tell when the screen fails.
  while (!bytes.empty()) {
    // A write blocked by a frozen window is cut short by the signal that asks for the end.
    if (endSignal() != 0 && raw_.fd() >= 0) return writeBeforeEnd(bytes);
    const ssize_t done = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(done));
  }
}

}  // namespace mvex
