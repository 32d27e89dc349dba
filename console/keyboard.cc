// The console's keys: read from the terminal handle into the key reader, taken without waiting,
// waited for, and the pauses that a key ends.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "console/console.h"
#include "console/console_signals.h"
#include "io/event_wait.h"

namespace mvex {

// True while the terminal can still send keys: taken over and not hung up.
bool Console::keysCanArrive() const { return raw_.taken() && !(ttyAtEnd_ && !keys_.holdsBytes()); }

// True once no question can be answered any more: the terminal hung up or failed, or the
// program was asked to end (a signal), which cancels every question and menu.
bool Console::answersEnded() const { return !keysCanArrive() || endSignal() != 0; }

// Sleeps until the terminal sends something, the pause ends at `pauseEnd` (nothing: no pause),
// the key reader's deadline for a sequence received in part passes, or a signal wants
// attention; true when the pause is over.
bool Console::awaitTerminalInput(std::optional<TimePoint> pauseEnd) {
  EventWait wait;
  wait.watch(WaitSource::kKeys, keysCanArrive() ? raw_.fd() : -1);
  wait.until(WaitDeadline::kKeySequence, keyDeadline());
  wait.until(WaitDeadline::kPause, pauseEnd);
  (void)wait.run();
  return wait.due(WaitDeadline::kPause);
}

// Plain mode: reads one byte of standard input ahead, without waiting, to learn whether
// standard input is at its end.
void Console::probePlainInput() {
  if (plainByte_ >= 0 || plainAtEnd_) return;
  EventWait wait;
  wait.watch(WaitSource::kKeys, STDIN_FILENO);
  (void)wait.look();
  if (!wait.ready(WaitSource::kKeys)) return;
  unsigned char byte = 0;
  const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
  if (got == 1) {
    plainByte_ = byte;
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    plainAtEnd_ = true;
  }
}

// Hands the terminal's waiting bytes to the key reader, then gives the oldest key. A sequence
// whose rest has not come yet is settled once the reader's deadline passed; until then the
// caller's wait includes that deadline (keyDeadline).
std::optional<KeyCode> Console::takeKey(bool consume) {
  serviceWindowChange();
  if (raw_.taken()) readWaitingInput();
  const TimePoint now = Clock::now();
  return consume ? keys_.next(now) : keys_.peek(now);
}

KeyString Console::readKey() {
  const std::optional<KeyCode> key = takeKey(true);
  return key ? keyString(*key) : KeyString();
}

bool Console::keyWaiting() {
  if (mode_ == ConsoleMode::kPlain) {
    probePlainInput();
    return !plainAtEnd_;
  }
  return takeKey(false).has_value();
}

int Console::keyFd() { return keysCanArrive() ? raw_.fd() : -1; }

std::optional<TimePoint> Console::keyDeadline() {
  if (!raw_.taken()) return std::nullopt;
  // Keys decoded already but not yet taken need no wait at all.
  const TimePoint now = Clock::now();
  if (keys_.peek(now)) return now;
  return keys_.deadline();
}

void Console::sleepMs(int ms) {
  if (ms < -1 || (ms == -1 && mode_ == ConsoleMode::kPlain)) return;
  const std::optional<TimePoint> deadline =
      ms == -1 ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(ms));
  if (mode_ == ConsoleMode::kPlain) {
    // No keys come in plain mode: nothing but the pause's end ends it, and a signal's wake-up
    // only starts the wait anew.
    while (!awaitTerminalInput(deadline)) {
    }
    return;
  }
  for (;;) {
    if (takeKey(false) || endSignal() != 0) return;
    // A terminal that hung up sends no more keys: waiting for one would never end.
    if (answersEnded() && !deadline) return;
    if (awaitTerminalInput(deadline)) return;
  }
}

}  // namespace mvex
