#include "app/receiver.h"

#include <string>

#include "app/line_loss.h"
#include "app/terminal_loop.h"

namespace mvex {
namespace {

/// The screen as the receiver's messages see it while the real one is busy: each line the
/// program says (always through printOwnLine) is kept in the hold instead of being drawn. Keys
/// and everything else belong to the real terminal.
class HoldingTerminal final : public UserTerminal {
 public:
  HoldingTerminal(UserTerminal& real, HeldOutput& held) : real_(real), held_(held) {}

  void print(std::string_view text) override { pending_.append(text); }
  void newLine() override {
    if (!pending_.empty()) held_.addLine(pending_);
    pending_.clear();
  }
  void skipColumns(int) override {}
  void locate(int, int, int) override {}
  [[nodiscard]] int cursorRow() override { return 1; }
  [[nodiscard]] int cursorColumn() override { return pending_.empty() ? 1 : 2; }
  [[nodiscard]] KeyString readKey() override { return {}; }
  void awaitAnyKey() override {}
  void promptLine(std::string_view) override {}
  [[nodiscard]] std::optional<std::string> answerKey(int) override { return std::nullopt; }
  [[nodiscard]] TerminalHandover& handover() override { return real_.handover(); }
  [[nodiscard]] int keyFd() override { return -1; }
  [[nodiscard]] std::optional<TimePoint> keyDeadline() override { return std::nullopt; }

 private:
  UserTerminal& real_;
  HeldOutput& held_;
  std::string pending_;
};

}  // namespace

Receiver::Receiver(Session& session, Channels& channels)
    : session_(session), channels_(channels), line_(channels.serial) {
  // A terminal that gets a copy of the board's bytes byte for byte may lose none of them.
  if (channels.terminal.keepsZeroBytes()) session.receiver.held.keepEveryByte();
  setResidentPart(this);
}

Receiver::~Receiver() { setResidentPart(nullptr); }

bool Receiver::addTo(EventWait& wait) {
  if (!session_.receiver.screenBusy) {
    // The line's reader waits for something else in the middle of its work: read for it.
    if (session_.app.lineLost) return false;
    line_.addTo(wait, session_.receiver.readAhead.full());
    return true;
  }
  if (!session_.app.lineLost) {
    // A hold that may not drop (a session without a terminal) stops reading when full: the
    // driver keeps the rest, as it would without the receiver.
    line_.addTo(wait, session_.receiver.held.full());
    return true;
  }
  if (channels_.keeper == nullptr) return false;
  wait.watch(WaitSource::kKeeper, channels_.keeper->watchFd(), channels_.keeper->watchEvents());
  wait.until(WaitDeadline::kLineRetry, channels_.keeper->retryAt());
  return true;
}

void Receiver::handle(const EventWait& wait) {
  if (!session_.receiver.screenBusy) return readAhead(wait);
  HoldingTerminal holding(channels_.terminal, session_.receiver.held);
  Channels held{channels_.serial, channels_.file, holding, channels_.keeper, channels_.watcher};
  if (session_.app.lineLost) {
    if (wait.ready(WaitSource::kKeeper) || wait.due(WaitDeadline::kLineRetry)) {
      checkLineBack(session_.app, held, wait.endedAt());
    }
    return;
  }
  if (!wait.ready(WaitSource::kLine)) return;
  block_.clear();
  const bool lost = takeReceived(session_, held, block_);
  session_.receiver.held.addReceived(block_);
  noteSettingsRefused(held);
  if (lost) noteLineLost(session_, held, wait.endedAt());
}

void Receiver::readAhead(const EventWait& wait) {
  if (!wait.ready(WaitSource::kLine)) return;
  block_.clear();
  // A loss is left for the reader to find after the bytes, as the line would report it.
  const bool lost = readLine(channels_, block_);
  session_.receiver.readAhead.add(block_);
  if (lost) session_.receiver.readAhead.noteEnd();
}

void showHeld(Session& session, Channels& channels) {
  if (session.receiver.held.empty()) return;
  const int64_t dropped = session.receiver.held.dropped();
  const std::deque<HeldOutput::Piece> pieces = session.receiver.held.take();
  if (dropped > 0) {
    printOwnLine(channels.terminal, HeldOutput::droppedLine(dropped, channels.watcher != nullptr));
  }
  for (const HeldOutput::Piece& piece : pieces) {
    if (piece.ownLine) {
      printOwnLine(channels.terminal, piece.text);
    } else {
      showReceived(session, channels, piece.text);
    }
  }
}

}  // namespace mvex
