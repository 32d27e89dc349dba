#include "console/console_state.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "console/console_signals.h"

namespace mvex {
namespace {

// How long, in all, the last writes wait for a terminal that takes nothing once the program was
// asked to end.
constexpr auto kEndWriteWait = std::chrono::milliseconds(500);

// The terminal's key strings (from its capabilities) in the order they enter the escape table.
std::vector<KeySequence> terminalKeySequences() {
  static const struct {
    const char* id;
    KeyCode key;
  } kKeys[] = {
      {"ku", kKeyUp},     {"kd", kKeyDown},      {"kl", kKeyLeft},   {"kr", kKeyRight},
      {"kI", kKeyInsert}, {"kD", kKeyDelete},    {"kh", kKeyHome},   {"@7", kKeyEnd},
      {"kP", kKeyPageUp}, {"kN", kKeyPageDown},  {"k1", kKeyF1},     {"k2", kKeyF1 + 1},
      {"k3", kKeyF1 + 2}, {"k4", kKeyF1 + 3},    {"k5", kKeyF1 + 4}, {"k6", kKeyF1 + 5},
      {"k7", kKeyF1 + 6}, {"k8", kKeyF1 + 7},    {"k9", kKeyF1 + 8}, {"k;", kKeyF1 + 9},
      {"kT", kKeyTab},    {"kb", kKeyBackspace},
  };
  const Termcap& termcap = consoleState().termcap;
  std::vector<KeySequence> sequences;
  for (const auto& entry : kKeys) sequences.push_back({termcap.string(entry.id), entry.key});
  return sequences;
}

}  // namespace

ConsoleState::ConsoleState() : keys(terminalKeySequences) {}

// The termcap library hands the bytes of an expansion to a function without context, one by
// one: they are collected in the console object for the length of that call.
int ConsoleState::collectExpansion(int byte) {
  consoleState().expansion_.push_back(static_cast<char>(byte));
  return byte;
}

std::string ConsoleState::capability(const std::string& capability, int column, int row) {
  expansion_.clear();
  termcap.expand(capability, column, row, collectExpansion);
  return std::exchange(expansion_, {});
}

std::string ConsoleState::capability(const std::string& capability) {
  expansion_.clear();
  termcap.plain(capability, collectExpansion);
  return std::exchange(expansion_, {});
}

int ConsoleState::viewLastRow() const {
  if (viewFirst != 0) return viewLast;
  return rows == 0 ? 25 : rows;
}

void ConsoleState::fixTextView() {
  if (viewFirst != 0) return;
  viewLast = viewLastRow();
  viewFirst = 1;
}

void ConsoleState::readWaitingInput() {
  if (!tty.valid()) return;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(tty.get(), buffer, sizeof buffer);
    if (got > 0) {
      keys.add(std::string_view(buffer, static_cast<size_t>(got)), KeyReader::Clock::now());
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || errno != EAGAIN) {
      // A hang-up or EIO: nobody is left at the terminal to type or to read.
      ttyAtEnd = true;
      terminalGone = true;
    }
    return;
  }
}

// Once the program was asked to end: writes through the non-blocking terminal handle, waiting
// for room at most kEndWriteWait in all, so that a window that takes nothing (frozen, or
// nobody reading it) cannot keep the program from ending.
void ConsoleState::writeBeforeEnd(std::string_view bytes) {
  if (!endWritesUntil_) endWritesUntil_ = Clock::now() + kEndWriteWait;
  while (!bytes.empty()) {
    const ssize_t done = ::write(tty.get(), bytes.data(), bytes.size());
    const int error = errno;
    if (done > 0) {
      bytes.remove_prefix(static_cast<size_t>(done));
      continue;
    }
    if (done < 0 && error == EINTR) continue;
    if (done < 0 && error == EAGAIN && Clock::now() < *endWritesUntil_) {
      EventWait wait;
      wait.watch(WaitSource::kScreen, tty.get(), POLLOUT);
      wait.until(WaitDeadline::kEndWrites, endWritesUntil_);
      (void)wait.run();
      continue;
    }
    return;
  }
}

void ConsoleState::writeOut(std::string_view bytes) {
  // Nobody to tell when the screen fails.
  while (!bytes.empty()) {
    // A write blocked by a frozen window is cut short by the signal that asks for the end.
    if (endSignal() != 0 && tty.valid()) return writeBeforeEnd(bytes);
    const ssize_t done = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(done));
  }
}

ConsoleState& consoleState() {
  static ConsoleState state;
  return state;
}

}  // namespace mvex
