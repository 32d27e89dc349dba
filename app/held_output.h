#ifndef MVEX_APP_HELD_OUTPUT_H_
#define MVEX_APP_HELD_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace mvex {

/// What the board said, and what the program had to say of the line, while the screen belonged
/// to something else (a menu, a question, a compiler): kept in order, to be shown the moment
/// the screen is free again. The board's bytes are bounded: beyond `limit` the oldest are
/// dropped and counted, so a flood during a long question costs bounded memory (the log has
/// them all). The program's own lines are never dropped.
class HeldOutput {
 public:
  /// One piece of what was held: bytes from the board, or a line of the program's own.
  struct Piece {
    bool ownLine = false;
    std::string text;
  };

  /// The most received bytes kept for the screen by default.
  static constexpr size_t kDefaultLimit = size_t{1} << 20;

  explicit HeldOutput(size_t limit = kDefaultLimit) : limit_(limit) {}

  /// Keeps `bytes` received from the board, after what is held already.
  void addReceived(std::string_view bytes);
  /// Keeps `line`, a message of the program's own, to stand on a line of its own.
  void addLine(std::string_view line);

  /// Drops no received byte from now on (a copy that must be whole, as the output of a session
  /// without a terminal): the hold is then full at the limit, and whoever fills it stops.
  void keepEveryByte() { keepsEveryByte_ = true; }
  /// True when bytes that may not be dropped reached the limit.
  [[nodiscard]] bool full() const { return keepsEveryByte_ && receivedBytes_ >= limit_; }

  [[nodiscard]] bool empty() const { return pieces_.empty() && dropped_ == 0; }
  /// Received bytes dropped since the last take, the oldest first.
  [[nodiscard]] int64_t dropped() const { return dropped_; }

  /// Hands over everything held, in order, and starts empty again (the count of dropped bytes
  /// too).
  [[nodiscard]] std::deque<Piece> take();

  /// The line that stands where bytes were dropped: "[N bytes not shown while waiting; the log
  /// has them]", without a log "[N bytes not shown while waiting]".
  [[nodiscard]] static std::string droppedLine(int64_t count, bool logged);

 private:
  // Drops the oldest received bytes until at most `limit_` are kept.
  void trim();

  size_t limit_;
  bool keepsEveryByte_ = false;
  size_t receivedBytes_ = 0;
  int64_t dropped_ = 0;
  std::deque<Piece> pieces_;
};

}  // namespace mvex

#endif  // MVEX_APP_HELD_OUTPUT_H_
