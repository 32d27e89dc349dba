#ifndef MVEX_APP_NETWORK_KEEPER_H_
#define MVEX_APP_NETWORK_KEEPER_H_

#include <chrono>
#include <optional>
#include <string>

#include "app/line_keeper.h"
#include "serial/network_line.h"

namespace mvex {

/// Gets a lost network line back: connects again to the address found at start-up, without
/// waiting, at most once a second, until the server answers. A connect the server leaves
/// unanswered is given up after `kConnectLimit` and started afresh.
class NetworkKeeper final : public LineKeeper {
 public:
  /// The shortest time from one connect attempt to the next.
  static constexpr std::chrono::milliseconds kRetryInterval{1000};
  /// How long one connect attempt may stay unanswered.
  static constexpr std::chrono::milliseconds kConnectLimit{5000};

  /// A keeper for `line`, opened once already; `name` is the line's name as the user typed it.
  NetworkKeeper(NetworkLine& line, std::string name);

  /// Closes the connection; the first attempt to connect again is due a second later.
  void lost(TimePoint now) override;
  /// The socket of a connect under way, else -1.
  int watchFd() override;
  /// A connect under way waits to become writable.
  short watchEvents() override { return POLLOUT; }
  /// When the next attempt is due, or when a connect under way is given up.
  std::optional<TimePoint> retryAt() override;
  /// Advances a connect under way, or starts one when it is due. True once connected.
  bool tryBack(TimePoint now) override;
  const std::string& name() const override { return name_; }

  /// Why the last attempt failed ("connection refused", ...); empty while none failed.
  const std::string& lastReason() const { return reason_; }

 private:
  bool startAttempt(TimePoint now);
  void attemptFailed(TimePoint now);

  NetworkLine& line_;
  std::string name_;
  std::string reason_;
  std::optional<TimePoint> nextAttempt_;
  TimePoint attemptStarted_{};
};

}  // namespace mvex

#endif  // MVEX_APP_NETWORK_KEEPER_H_
