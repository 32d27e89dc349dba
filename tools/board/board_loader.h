#ifndef MVEX_TOOLS_BOARD_BOARD_LOADER_H_
#define MVEX_TOOLS_BOARD_BOARD_LOADER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "tools/board/board_logic.h"

namespace mvex {

/// How fast the simulated board's resident loader works and how much it can queue.
struct LoaderTiming {
  std::chrono::microseconds perByte{500};   ///< the loader's time for one byte
  std::chrono::microseconds perLine{8000};  ///< its time for a line end (programming the line)
  std::size_t queueSize = 16;               ///< bytes the receiver holds before it overruns
  bool xonXoff = false;                     ///< XOFF when the queue fills, XON when it empties
  bool echo = true;                         ///< false: a board that never echoes (it still answers)
  std::size_t wrongEchoAt = 0;   ///< the echo of this taken byte (from 1) comes wrong; 0: none
  std::size_t loseByteAt = 0;    ///< this received byte (from 1) is lost in the queue; 0: none
  std::size_t doubleEchoAt = 0;  ///< the echo of this taken byte (from 1) comes twice; 0: none
  std::size_t warnAt = 0;  ///< the echo of this taken byte (from 1) is followed by kWarningLine
};

/// The line the loader sends after an echo when told to (LoaderTiming::warnAt).
inline constexpr char kWarningLine[] = "Warning: receive queue nearly full\r\n";

/// The board's receiver and loader in simulated time: bytes come off the line one line time
/// apart into a small receive queue; the loader takes them one at a time, each taking its cost;
/// a byte that finds the queue full is lost, as on a real receiver. The answer to a byte (its
/// echo) is sent when the loader takes it, that of a line end once its line is programmed; sent
/// bytes leave one line time apart. Every method gets the time it happens at, so the model does
/// not depend on when the process wakes up.
class BoardLoader {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  BoardLoader(BoardLogic& logic, const LoaderTiming& timing) : logic_(logic), timing_(timing) {}

  /// The time one byte takes on the line (10 bit times at its rate); zero: no limit.
  void setByteTime(Clock::duration byteTime) { byteTime_ = byteTime; }
  Clock::duration byteTime() const { return byteTime_; }

  /// A byte came off the line at `at` (not before the last one): the loader takes what it could
  /// take before then, and the byte joins the queue or is lost (a full queue, or the byte the
  /// options say is lost).
  void arrive(std::uint8_t byte, TimePoint at);
  /// Lets the loader take every byte it can take up to `now`.
  void advance(TimePoint now);
  /// Bytes to send, made by something outside the loader (greeting, reset), from `at` on.
  void send(const std::string& bytes, TimePoint at);
  /// The bytes whose time to leave has come by `now`; flow-control bytes first.
  std::string takeOutput(TimePoint now);
  /// When something is next due (a byte taken, a byte to send); nothing while all is done.
  std::optional<TimePoint> nextEvent() const;
  /// True while the board has sent XOFF: the other side sends nothing until XON.
  bool held() const { return held_; }
  /// When the line may carry the next received byte after the XON (it was held until then).
  TimePoint releasedAt() const { return releasedAt_; }
  /// Bytes lost because the queue was full.
  std::size_t lost() const { return lost_; }
  /// Forgets everything queued (the other side went away).
  void clear();

 private:
  struct Queued {
    std::uint8_t byte;
    TimePoint at;
  };
  struct Outgoing {
    std::string bytes;
    TimePoint readyAt;
  };
  TimePoint takeTime(const Queued& queued) const;
  // The board's answer to a taken byte, its echo left out or made wrong as the options say.
  std::string withEcho(std::uint8_t byte, std::string answer);

  BoardLogic& logic_;
  LoaderTiming timing_;
  Clock::duration byteTime_{};
  std::deque<Queued> received_;
  std::deque<Outgoing> outgoing_;
  std::string flowBytes_;
  TimePoint loaderFreeAt_{};
  TimePoint sendFreeAt_{};
  TimePoint releasedAt_{};
  bool held_ = false;
  std::size_t lost_ = 0;
  std::size_t taken_ = 0;
  std::size_t arrived_ = 0;
};

}  // namespace mvex

#endif  // MVEX_TOOLS_BOARD_BOARD_LOADER_H_
