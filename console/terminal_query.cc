#include "console/terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "console/console_signals.h"
#include "console/console_state.h"

namespace mvex {
namespace {

// A query waits ConsoleState::answerWait, first 500 ms: long enough for an answer a slow link
// (ssh, a serial console) delivers in two pieces; a terminal that never answers costs it once,
// since no query is sent after one went unanswered until an answer comes after all. Each late
// answer doubles the wait, up to kLongestAnswerWait.
constexpr auto kLongestAnswerWait = std::chrono::milliseconds(2000);

// Waits until the terminal handle has input or `deadline` passes; false on time-out, or when
// the program was asked to end meanwhile.
bool awaitInput(int fd, KeyReader::TimePoint deadline) {
  for (;;) {
    if (endSignal() != 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - KeyReader::Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::optional<QueryAnswer> queryTerminal(QueryKind kind) {
  ConsoleState& state = consoleState();
  // Asked to end, the program does not wait for the terminal any more.
  if (!state.takenOver || endSignal() != 0) return std::nullopt;
  // What the terminal sent before the query is decoded as it is handed over, so its bytes are
  // keys in their order.
  state.readWaitingInput();
  if (!state.terminalAnswers) {
    // An answer that came after its query gave up shows a terminal that answers, only slowly:
    // it is asked again, and given longer.
    if (!state.keys.holdsAnswer()) return std::nullopt;
    state.terminalAnswers = true;
    state.answerWait = std::min(state.answerWait * 2, kLongestAnswerWait);
  }
  // An answer that came too late for an earlier query is forgotten.
  (void)state.keys.takeAnswer(kind);
  state.writeOut(kind == QueryKind::kPosition ? std::string_view("\x1b[6n")
                                              : std::string_view("\x1b[18t"));
  const auto deadline = KeyReader::Clock::now() + state.answerWait;
  state.keys.expectAnswer(deadline);
  for (;;) {
    if (std::optional<QueryAnswer> answer = state.keys.takeAnswer(kind)) return answer;
    if (!state.tty.valid() || !awaitInput(state.tty.get(), deadline)) break;
    state.readWaitingInput();
  }
  // Asked to end meanwhile, the terminal is not held to blame.
  if (endSignal() == 0) state.terminalAnswers = false;
  return std::nullopt;
}

}  // namespace mvex
