#include "console/terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "console/console_state.h"

namespace mvex {
namespace {

// Long enough for an answer a slow link (ssh, a serial console) delivers in two pieces; a
// terminal that never answers costs it once, since no query is sent after one went unanswered.
constexpr auto kAnswerWait = std::chrono::milliseconds(500);

// Waits until the terminal handle has input or `deadline` passes; false on time-out.
bool awaitInput(int fd, KeyReader::TimePoint deadline) {
  for (;;) {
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
  if (!state.takenOver || !state.terminalAnswers) return std::nullopt;
  // What the terminal sent before the query is decoded as it is handed over, so its bytes are
  // keys in their order; an answer that came too late for an earlier query is forgotten.
  readWaitingInput(state);
  (void)state.keys.takeAnswer(kind);
  writeOut(kind == QueryKind::kPosition ? std::string_view("\x1b[6n")
                                        : std::string_view("\x1b[18t"));
  const auto deadline = KeyReader::Clock::now() + kAnswerWait;
  state.keys.expectAnswer(deadline);
  for (;;) {
    if (std::optional<QueryAnswer> answer = state.keys.takeAnswer(kind)) return answer;
    if (!state.tty.valid() || !awaitInput(state.tty.get(), deadline)) break;
    readWaitingInput(state);
  }
  state.terminalAnswers = false;
  return std::nullopt;
}

}  // namespace mvex
