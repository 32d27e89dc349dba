#include "tools/board/board_server.h"

#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/board/board_loader.h"
#include "tools/board/board_status.h"

namespace mvex {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The terminal discards what waits on the line right after it opens it; the greeting waits
// this long so that it is not discarded with the rest.
constexpr milliseconds kGreetingDelay{300};
// How often a line nobody holds open is looked at again.
constexpr milliseconds kClosedLineInterval{20};
constexpr microseconds kLongestWait{1000000};
constexpr char kXoff = 0x13;
constexpr char kXon = 0x11;

// The rate in bits a second of a termios speed code; 0 for one not listed.
long rateOf(speed_t code) {
  struct Rate {
    speed_t code;
    long rate;
  };
  static constexpr Rate kRates[] = {
      {B300, 300},       {B600, 600},       {B1200, 1200},    {B2400, 2400},   {B4800, 4800},
      {B9600, 9600},     {B19200, 19200},   {B38400, 38400},  {B57600, 57600}, {B115200, 115200},
      {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const Rate& rate : kRates) {
    if (rate.code == code) return rate.rate;
  }
  return 0;
}

class BoardServer {
 public:
  BoardServer(BoardLine& line, BoardLogic& logic, ReceiveLog& log, const BoardOptions& options,
              const BoardSignalFlags& flags, const sigset_t& waitMask)
      : line_(line),
        logic_(logic),
        log_(log),
        options_(options),
        flags_(flags),
        waitMask_(waitMask),
        loader_(logic, options.timing) {}

  int run() {
    while (*flags_.stop == 0 && !unplugging()) {
      short events = 0;
      bool interrupted = false;
      if (waitForLine(events, interrupted) != kSuccess) return kInputOutput;
      if (interrupted) continue;
      // The first bytes of a newly opened line already count towards the XOFF pauses.
      if (!open_ && (events & (POLLHUP | POLLERR)) == 0) lineOpened();
      // The realistic board looks for bytes on its own clock, whether or not it asked poll.
      const bool looks = (events & POLLIN) != 0 || (!options_.instant && open_);
      if (looks && (events & (POLLHUP | POLLERR)) == 0 && !receive()) events |= POLLHUP;
      if (logFailed_) return kInputOutput;
      if ((events & (POLLHUP | POLLERR)) != 0) {
        if (lineClosed()) return kSuccess;
        continue;
      }
      runTimers();
      if (line_.writePending() != kSuccess) return kInputOutput;
    }
    return kSuccess;
  }

 private:
  // Waits for input, room for output, a timer or a signal; `events` gets what poll saw, and
  // `interrupted` tells that a signal ended the wait.
  int waitForLine(short& events, bool& interrupted) {
    // The realistic board takes a byte off the line only when the line could have carried it.
    const bool takesInput = options_.instant || (!loader_.held() && Clock::now() >= lineFreeAt_);
    pollfd entry{line_.fd(), static_cast<short>(takesInput ? POLLIN : 0), 0};
    if (line_.hasPending()) entry.events |= POLLOUT;
    const microseconds wait = nextWait();
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000),
                           static_cast<long>(wait.count() % 1000000) * 1000L};
    const int result = ::ppoll(&entry, 1, &timeout, &waitMask_);
    if (result < 0) {
      const int error = errno;
      interrupted = error == EINTR;
      return interrupted ? kSuccess : kInputOutput;
    }
    events = entry.revents;
    if ((events & POLLNVAL) != 0) return kInputOutput;
    return kSuccess;
  }

  bool unplugging() const { return flags_.unplug != nullptr && *flags_.unplug != 0; }

  microseconds nextWait() const {
    if (!open_ || *flags_.reset != 0 || unplugging()) return microseconds(0);
    microseconds wait = kLongestWait;
    const auto now = Clock::now();
    std::optional<Clock::time_point> lineDue;
    // Bytes known to wait on the line come off it one line time apart; while the line still
    // carries the last one, poll is not asked for input, so the wait ends when it is free.
    if (!options_.instant && !loader_.held() && (!lineDrained_ || lineFreeAt_ > now)) {
      lineDue = lineFreeAt_;
    }
    for (const auto& due : {greetAt_, xonAt_, loader_.nextEvent(), lineDue}) {
      if (!due) continue;
      wait = std::min(wait, std::max(microseconds(0), std::chrono::ceil<microseconds>(*due - now)));
    }
    return wait;
  }

  // Feeds every waiting byte to the board; false when the other side has gone.
  bool receive() { return options_.instant ? receiveInstantly() : receiveAtLineRate(); }

  // Takes the bytes the line could have carried by now, each one line time after the one
  // before; a byte found after the line was seen empty came no earlier than now.
  bool receiveAtLineRate() {
    const auto now = Clock::now();
    if (loader_.held()) return true;
    loader_.setByteTime(byteTime());
    const auto byteTime = loader_.byteTime();
    lineFreeAt_ = std::max(lineFreeAt_, loader_.releasedAt());
    if (lineFreeAt_ > now) return true;
    std::size_t wanted = 1;
    if (!lineDrained_) {
      wanted = byteTime.count() == 0 ? 4096
                                     : static_cast<std::size_t>((now - lineFreeAt_) / byteTime) + 1;
      wanted = std::min<std::size_t>(wanted, 4096);
    }
    // Bytes held back by an XOFF come first; they were still on the other side.
    const bool wasDrained = lineDrained_;
    std::string bytes = std::move(backlog_);
    backlog_.clear();
    if (bytes.size() < wanted) {
      std::uint8_t buffer[4096];
      const std::size_t asked = std::min(wanted - bytes.size(), sizeof buffer);
      const long count = line_.readWaiting(buffer, asked);
      if (count < 0) return false;
      if (count > 0 && log_.record(buffer, static_cast<std::size_t>(count), now) != kSuccess) {
        logFailed_ = true;
      }
      bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
      lineDrained_ = static_cast<std::size_t>(count) < asked;
    }
    Clock::time_point at = lineFreeAt_;
    if (wasDrained) at = std::max(lineFreeAt_, now);
    std::string answer;
    // `at` is when a byte starts on the line; it has come one line time later.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      at += byteTime;
      loader_.arrive(static_cast<std::uint8_t>(bytes[i]), at);
      countForXoff(now, answer);
      if (loader_.held()) {
        // The other side stops sending: what it still holds stays on its side of the line.
        backlog_ = bytes.substr(i + 1);
        lineDrained_ = false;
        break;
      }
    }
    lineFreeAt_ = at;
    line_.queue(answer);
    return true;
  }

  void countForXoff(Clock::time_point when, std::string& answer) {
    if (options_.xoffEvery != 0 && ++receivedCount_ % options_.xoffEvery == 0) {
      answer += kXoff;
      xonAt_ = when + milliseconds(options_.xoffMs);
    }
  }

  // One byte's time on the line (10 bit times) at the rate the other side set; none when the
  // rate cannot be read.
  Clock::duration byteTime() const {
    termios settings{};
    if (::tcgetattr(line_.fd(), &settings) != 0) return {};
    const long rate = rateOf(::cfgetospeed(&settings));
    if (rate <= 0) return {};
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(10000000000L / rate));
  }

  bool receiveInstantly() {
    std::uint8_t buffer[4096];
    while (true) {
      const long count = line_.readWaiting(buffer, sizeof buffer);
      if (count < 0) return false;
      if (count == 0) return true;
      const auto when = Clock::now();
      if (log_.record(buffer, static_cast<std::size_t>(count), when) != kSuccess) {
        logFailed_ = true;
      }
      std::string answer;
      for (long i = 0; i < count; ++i) {
        logic_.receiveByte(buffer[i], answer);
        countForXoff(when, answer);
      }
      line_.queue(answer);
    }
  }

  // Returns true when the board should end because the other side closed the line.
  bool lineClosed() {
    if (open_) {
      open_ = false;
      line_.dropPending();
      loader_.clear();
      backlog_.clear();
      lineDrained_ = true;
      greetAt_.reset();
      xonAt_.reset();
      if (options_.exitOnClose) return true;
    }
    // Nobody holds the line: poll would report the hang-up at once, so look again a bit later.
    const timespec pause{0,
                         static_cast<long>(milliseconds(kClosedLineInterval).count()) * 1000000L};
    (void)::ppoll(nullptr, 0, &pause, &waitMask_);  // a signal ending the pause early is fine
    return false;
  }

  void lineOpened() {
    open_ = true;
    receivedCount_ = 0;
    *flags_.reset = 0;
    if (!options_.quiet) greetAt_ = Clock::now() + kGreetingDelay;
  }

  void runTimers() {
    const auto now = Clock::now();
    std::string out;
    if (*flags_.reset != 0 || (greetAt_ && *greetAt_ <= now)) {
      *flags_.reset = 0;
      greetAt_.reset();
      std::string greeting;
      logic_.pressReset(greeting);
      if (options_.instant) {
        out += greeting;
      } else {
        loader_.send(greeting, now);
      }
    }
    if (xonAt_ && *xonAt_ <= now) {
      xonAt_.reset();
      out += kXon;
    }
    if (!options_.instant) {
      loader_.advance(now);
      out += loader_.takeOutput(now);
    }
    line_.queue(out);
  }

  BoardLine& line_;
  BoardLogic& logic_;
  ReceiveLog& log_;
  const BoardOptions& options_;
  const BoardSignalFlags& flags_;
  const sigset_t& waitMask_;
  bool open_ = false;
  bool logFailed_ = false;
  std::size_t receivedCount_ = 0;
  std::optional<Clock::time_point> greetAt_;
  std::optional<Clock::time_point> xonAt_;
  BoardLoader loader_;
  // When the line can carry the next received byte, and whether it was last seen empty.
  Clock::time_point lineFreeAt_{};
  bool lineDrained_ = true;
  // Bytes read from the line that had not yet come when the board sent XOFF.
  std::string backlog_;
};

}  // namespace

int serveBoard(BoardLine& line, BoardLogic& logic, ReceiveLog& log, const BoardOptions& options,
               const BoardSignalFlags& flags, const sigset_t& waitMask) {
  BoardServer server(line, logic, log, options, flags, waitMask);
  return server.run();
}

}  // namespace mvex
