/*
 * Reconnects a lost network line without blocking the caller. lost closes the line and schedules
 * the first attempt a second later. Each tryBack call either advances a connect under way, giving
 * it up after kConnectLimit, or starts a new one once nextAttempt_ is due. watchFd, watchEvents
 * and retryAt tell the caller's wait what to sleep on, so tryBack belongs after each such wait.
 */
#include "app/network_keeper.h"

#include <algorithm>
#include <utility>

namespace mvex {

NetworkKeeper::NetworkKeeper(NetworkLine& line, std::string name)
    : line_(line), name_(std::move(name)) {}

void NetworkKeeper::lost(TimePoint now) {
  line_.close();
  // A server that just closed the connection is seldom back at once.
  attemptStarted_ = now;
  nextAttempt_ = now + kRetryInterval;
}

int NetworkKeeper::watchFd() { return line_.isConnecting() ? line_.fd() : -1; }

std::optional<TimePoint> NetworkKeeper::retryAt() {
  if (line_.isConnecting()) return attemptStarted_ + kConnectLimit;
  return nextAttempt_;
}

bool NetworkKeeper::tryBack(TimePoint now) {
  if (line_.isConnecting()) {
    WithReason<ConnectStep> step = line_.continueReconnect();
    switch (step.status) {
      case ConnectStep::kConnected:
        reason_.clear();
        return true;
      case ConnectStep::kFailed:
        reason_ = std::move(step.reason);
        attemptFailed(now);
        return false;
      case ConnectStep::kConnecting:
        if (now < attemptStarted_ + kConnectLimit) return false;
        reason_ = "timed out";
        line_.close();
        attemptFailed(now);
        return false;
    }
  }
  // nextAttempt_ is empty while an attempt is under way or once one succeeded, so nothing new
  // starts then.
  if (!nextAttempt_ || now < *nextAttempt_) return false;
  return startAttempt(now);
}

bool NetworkKeeper::startAttempt(TimePoint now) {
  attemptStarted_ = now;
  nextAttempt_.reset();
  if (OpenResult started = line_.startReconnect(); started.status != ErrorNumber::kSuccess) {
    reason_ = std::move(started.reason);
    attemptFailed(now);
    return false;
  }
  if (line_.isOpen()) {
    reason_.clear();
    return true;
  }
  return false;  // connecting: the socket's writability says how it went
}

// Counted from the attempt's start, not its failure. A refusal 0.2 s after a start at t waits
// until t+1 s. An attempt given up after 5 s gets now from the max, so it is retried at once.
void NetworkKeeper::attemptFailed(TimePoint now) {
  // At most one attempt a second, however fast the server refuses.
  nextAttempt_ = std::max(now, attemptStarted_ + kRetryInterval);
}

}  // namespace mvex
