#include "console/keyboard.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "console/console.h"
#include "console/console_signals.h"
#include "console/console_state.h"
#include "io/event_wait.h"

namespace mvex {
namespace {

// True while the terminal can still send keys: taken over and not hung up.
bool keysCanArrive(const ConsoleState& state) {
  return state.takenOver && !(state.ttyAtEnd && !state.keys.holdsBytes());
}

// True once no question can be answered any more: the terminal hung up or failed, or the
// program was asked to end (a signal), which cancels every question and menu.
bool answersEnded(const ConsoleState& state) { return !keysCanArrive(state) || endSignal() != 0; }

// Sleeps until the terminal sends something, the pause ends at `pauseEnd` (nothing: no pause),
// the key reader's deadline for a sequence received in part passes, or a signal wants
// attention; true when the pause is over.
bool awaitTerminalInput(const ConsoleState& state, std::optional<TimePoint> pauseEnd) {
  EventWait wait;
  wait.watch(WaitSource::kKeys, keysCanArrive(state) ? state.tty.get() : -1);
  wait.until(WaitDeadline::kKeySequence, keyDeadline());
  wait.until(WaitDeadline::kPause, pauseEnd);
  (void)wait.run();
  return wait.due(WaitDeadline::kPause);
}

// Plain mode: reads one byte of standard input ahead, without waiting, to learn whether
// standard input is at its end.
void probePlainInput(ConsoleState& state) {
  if (state.plainByte >= 0 || state.plainAtEnd) return;
  EventWait wait;
  wait.watch(WaitSource::kKeys, STDIN_FILENO);
  (void)wait.look();
  if (!wait.ready(WaitSource::kKeys)) return;
  unsigned char byte = 0;
  const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
  if (got == 1) {
    state.plainByte = byte;
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    state.plainAtEnd = true;
  }
}

int waitPlainKey(ConsoleState& state) {
  if (state.plainByte >= 0) return std::exchange(state.plainByte, -1);
  EventWait wait;
  wait.watch(WaitSource::kKeys, STDIN_FILENO);
  while (!state.plainAtEnd) {
    (void)wait.run();
    unsigned char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) state.plainAtEnd = true;
  }
  return -1;
}

// Hands the terminal's waiting bytes to the key reader, then gives the oldest key. A sequence
// whose rest has not come yet is settled once the reader's deadline passed; until then the
// caller's wait includes that deadline (keyDeadline).
std::optional<KeyCode> takeKey(bool consume) {
  serviceWindowChange();
  ConsoleState& state = consoleState();
  if (state.takenOver) state.readWaitingInput();
  const TimePoint now = Clock::now();
  return consume ? state.keys.next(now) : state.keys.peek(now);
}

}  // namespace

KeyString readKey() {
  const std::optional<KeyCode> key = takeKey(true);
  return key ? keyString(*key) : KeyString();
}

int waitKey() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain) return waitPlainKey(state);
  for (;;) {
    if (endSignal() != 0) return -1;
    if (std::optional<KeyCode> key = takeKey(true)) return waitKeyValue(*key);
    if (answersEnded(state)) return -1;
    (void)awaitTerminalInput(state, std::nullopt);
  }
}

bool keyWaiting() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain) {
    probePlainInput(state);
    return !state.plainAtEnd;
  }
  return takeKey(false).has_value();
}

int keyInputFd() {
  const ConsoleState& state = consoleState();
  return keysCanArrive(state) ? state.tty.get() : -1;
}

std::optional<TimePoint> keyDeadline() {
  ConsoleState& state = consoleState();
  if (!state.takenOver) return std::nullopt;
  // Keys decoded already but not yet taken need no wait at all.
  const TimePoint now = Clock::now();
  if (state.keys.peek(now)) return now;
  return state.keys.deadline();
}

void sleepMs(int ms) {
  ConsoleState& state = consoleState();
  if (ms < -1 || (ms == -1 && state.mode == ConsoleMode::kPlain)) return;
  const std::optional<TimePoint> deadline =
      ms == -1 ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(ms));
  if (state.mode == ConsoleMode::kPlain) {
    // Nothing but the pause's end ends it: a signal's wake-up only starts the wait anew.
    EventWait wait;
    wait.until(WaitDeadline::kPause, deadline);
    do {
      (void)wait.run();
    } while (!wait.due(WaitDeadline::kPause));
    return;
  }
  for (;;) {
    if (takeKey(false) || endSignal() != 0) return;
    // A terminal that hung up sends no more keys: waiting for one would never end.
    if (answersEnded(state) && !deadline) return;
    if (awaitTerminalInput(state, deadline)) return;
  }
}

}  // namespace mvex
