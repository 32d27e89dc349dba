#include "console/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "console/console_state.h"
#include "console/termcap.h"

namespace mvex {
namespace {

constexpr int kKeyPollMs = 50;

void pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Plain mode: reads one byte of standard input ahead, without waiting, to learn whether
// standard input is at its end.
void probePlainInput(ConsoleState& state) {
  if (state.plainByte >= 0 || state.plainAtEnd) return;
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  if (::poll(&entry, 1, 0) <= 0) return;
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
  while (!state.plainAtEnd) {
    unsigned char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got == 0 || errno != EINTR) state.plainAtEnd = true;
  }
  return -1;
}

// Waits, at most until the key reader's deadline for a sequence the terminal sent in parts,
// for its rest; a wait of the reader for a query's answer is the query's business.
void awaitSequenceRest(ConsoleState& state) {
  const std::optional<KeyReader::TimePoint> deadline = state.keys.deadline();
  const auto now = KeyReader::Clock::now();
  if (!deadline || !state.tty.valid() || *deadline - now > KeyReader::kSequenceWait) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
  pollfd entry{state.tty.get(), POLLIN, 0};
  (void)::poll(&entry, 1, static_cast<int>(left.count()));  // input or the deadline: both end it
  readWaitingInput(state);
}

// Hands the terminal's waiting bytes to the key reader, then gives the oldest key. A sequence
// whose rest is on its way is waited for (25 ms at most), so that Esc alone is a key at once.
std::optional<KeyCode> takeKey(bool consume) {
  serviceWindowChange();
  ConsoleState& state = consoleState();
  if (state.takenOver) readWaitingInput(state);
  const auto take = [&] {
    const auto now = KeyReader::Clock::now();
    return consume ? state.keys.next(now) : state.keys.peek(now);
  };
  std::optional<KeyCode> key = take();
  if (!key && state.takenOver) {
    awaitSequenceRest(state);
    key = take();
  }
  return key;
}

}  // namespace

std::vector<KeySequence> terminalKeySequences() {
  static const struct {
    const char* id;
    KeyCode key;
  } kKeys[] = {
      {"ku", kKeyUp},     {"kd", kKeyDown},
      {"kl", kKeyLeft},   {"kr", kKeyRight},
      {"kI", kKeyInsert}, {"kD", kKeyDelete},
      {"kh", kKeyHome},   {"@7", kKeyEnd},
      {"kP", kKeyPageUp}, {"kN", kKeyPageDown},
      {"k1", kKeyF1},     {"k2", kKeyF1 + 1},
      {"k3", kKeyF1 + 2}, {"k4", kKeyF1 + 3},
      {"k5", kKeyF1 + 4}, {"k6", kKeyF1 + 5},
      {"k7", kKeyF1 + 6}, {"k8", kKeyF1 + 7},
      {"k9", kKeyF1 + 8}, {"k;", kKeyF1 + 9},
      {"kT", kKeyTab},    {"kb", kKeyBackspace},
  };
  std::vector<KeySequence> sequences;
  for (const auto& entry : kKeys) sequences.push_back({termString(entry.id), entry.key});
  return sequences;
}

void readWaitingInput(ConsoleState& state) {
  if (!state.tty.valid()) return;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(state.tty.get(), buffer, sizeof buffer);
    if (got > 0) {
      state.keys.add(std::string_view(buffer, static_cast<size_t>(got)),
                     KeyReader::Clock::now());
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || errno != EAGAIN) state.ttyAtEnd = true;
    return;
  }
}

KeyString keyString(KeyCode key) {
  if (key >= 256) return KeyString{'\xff', static_cast<char>(key - 256)};
  return KeyString(1, static_cast<char>(key));
}

KeyString readKey() {
  const std::optional<KeyCode> key = takeKey(true);
  return key ? keyString(*key) : KeyString();
}

int waitKey() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain) return waitPlainKey(state);
  for (;;) {
    if (std::optional<KeyCode> key = takeKey(true)) return waitKeyValue(*key);
    if (!state.takenOver || (state.ttyAtEnd && !state.keys.holdsBytes())) return -1;
    sleepMs(-1);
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

void sleepMs(int ms) {
  const ConsoleState& state = consoleState();
  if (ms == -1) {
    if (state.mode == ConsoleMode::kPlain) return;
    // A terminal that hung up sends no more keys: waiting for one would never end.
    while (!keyWaiting() && !(state.ttyAtEnd && !state.keys.holdsBytes()) && state.takenOver) {
      pause(kKeyPollMs);
    }
    return;
  }
  if (ms < 100) {
    pause(ms);
    return;
  }
  do {
    if (keyWaiting()) return;
    pause(kKeyPollMs);
    ms -= kKeyPollMs;
  } while (ms > kKeyPollMs);
  pause(ms);
}

}  // namespace mvex
