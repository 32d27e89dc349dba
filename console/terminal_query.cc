// The console's questions to the terminal: its cursor position and its size.

#include <algorithm>
#include <chrono>
#include <string_view>

#include "console/console.h"
#include "console/console_signals.h"
#include "io/clock.h"
#include "io/event_wait.h"

namespace mvex {
namespace {

// A query waits Console::answerWait_, first 500 ms: long enough for an answer a slow link
// (ssh, a serial console) delivers in two pieces; a terminal that never answers costs it once,
// since no query is sent after one went unanswered until an answer comes after all. Each late
// answer doubles the wait, up to kLongestAnswerWait.
constexpr auto kLongestAnswerWait = std::chrono::milliseconds(2000);

// What ended a wait for the terminal's answer.
enum class AnswerWaitEnd {
  kInput,       // the terminal sent something
  kTimedOut,    // the answer's limit passed
  kAskedToEnd,  // the program was asked to end: nobody waits for the terminal any more
};

// Waits until the terminal handle has input, `deadline` passes, or the program is asked to end.
// Another signal (a window change) does not end it: the answer is on its way, and a query given
// up would leave it to be taken for the answer to the next one. That signal's wake-up is handed
// on to the next wait, so that the loop takes the new size at once all the same.
AnswerWaitEnd awaitInput(int fd, TimePoint deadline) {
  EventWait wait;
  wait.watch(WaitSource::kKeys, fd);
  wait.until(WaitDeadline::kAnswer, deadline);
  bool woken = false;
  AnswerWaitEnd end = AnswerWaitEnd::kTimedOut;
  for (;;) {
    if (endSignal() != 0) return AnswerWaitEnd::kAskedToEnd;
    (void)wait.run();
    woken = woken || wait.signalled();
    if (wait.ready(WaitSource::kKeys)) {
      end = AnswerWaitEnd::kInput;
      break;
    }
    if (wait.due(WaitDeadline::kAnswer)) break;
  }
  if (woken) wakeFromSignal();
  return end;
}

}  // namespace

std::optional<QueryAnswer> Console::queryTerminal(QueryKind kind) {
  // Asked to end, the program does not wait for the terminal any more.
  if (!raw_.taken() || endSignal() != 0) return std::nullopt;
  // What the terminal sent before the query is decoded as it is handed over, so its bytes are
  // keys in their order.
  readWaitingInput();
  if (!terminalAnswers_) {
    // An answer that came after its query gave up shows a terminal that answers, only slowly:
    // it is asked again, and given longer.
    if (!keys_.holdsAnswer()) return std::nullopt;
    terminalAnswers_ = true;
    answerWait_ = std::min(answerWait_ * 2, kLongestAnswerWait);
  }
  // An answer that came too late for an earlier query is forgotten.
  (void)keys_.takeAnswer(kind);
  writeOut(kind == QueryKind::kPosition ? std::string_view("\x1b[6n")
                                        : std::string_view("\x1b[18t"));
  const TimePoint deadline = Clock::now() + answerWait_;
  keys_.expectAnswer(deadline);
  for (;;) {
    if (std::optional<QueryAnswer> answer = keys_.takeAnswer(kind)) return answer;
    // A terminal that hung up answers nothing: the caller goes on without the answer at once.
    if (raw_.fd() < 0 || ttyAtEnd_) return std::nullopt;
    const AnswerWaitEnd end = awaitInput(raw_.fd(), deadline);
    // Asked to end meanwhile, the caller gives up as it does once the program is asked to end
    // before a query, and the terminal is not held to blame.
    if (end == AnswerWaitEnd::kAskedToEnd) return std::nullopt;
    if (end == AnswerWaitEnd::kTimedOut) break;
    readWaitingInput();
  }
  if (endSignal() == 0) terminalAnswers_ = false;
  return std::nullopt;
}

}  // namespace mvex
