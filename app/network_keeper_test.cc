#include "app/network_keeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "io/event_wait.h"
#include "serial/test_pty.h"
#include "serial/test_socket.h"

namespace mvex {
namespace {

using std::chrono::seconds;

// The test plays the server: a listener on the loopback that a raw network line reaches.
class NetworkKeeperTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listenOnLoopback(listener_));
    const OpenResult opened = line_.open({NetProtocol::kRaw, "127.0.0.1", listener_.port}, 9600);
    ASSERT_EQ(ErrorNumber::kSuccess, opened.status) << opened.reason;
    server_ = acceptWithin(listener_);
    ASSERT_TRUE(server_.valid());
  }

  // Waits as the terminal pass does while the line is lost (the keeper's descriptor and its
  // deadline), then lets the keeper look; until `done` or `limit`. True when `done` held.
  bool keepTrying(const std::function<bool(bool back)>& done, seconds limit) {
    const TimePoint end = Clock::now() + limit;
    while (Clock::now() < end) {
      EventWait wait;
      wait.watch(WaitSource::kKeeper, keeper_.watchFd(), keeper_.watchEvents());
      wait.until(WaitDeadline::kLineRetry, keeper_.retryAt());
      wait.until(WaitDeadline::kAction, end);
      (void)wait.run();
      // A call made while no connect is under way may start one.
      if (keeper_.watchFd() < 0) lastStartable_ = wait.endedAt();
      if (done(keeper_.tryBack(wait.endedAt()))) return true;
    }
    return false;
  }

  TestListener listener_;
  NetworkLine line_;
  UniqueFd server_;
  TimePoint lastStartable_{};
  NetworkKeeper keeper_{line_, "tcp://127.0.0.1:port"};
};

TEST_F(NetworkKeeperTest, LostLineConnectsAgainNoSoonerThanASecondLater) {
  // The keeper is given the time: a second passes without waiting for it.
  const TimePoint lostAt = Clock::now() - NetworkKeeper::kRetryInterval;
  keeper_.lost(lostAt);
  EXPECT_FALSE(line_.isOpen());
  EXPECT_EQ(-1, keeper_.watchFd());
  EXPECT_EQ(lostAt + NetworkKeeper::kRetryInterval, keeper_.retryAt());
  const auto justBefore = lostAt + NetworkKeeper::kRetryInterval - std::chrono::milliseconds(1);
  EXPECT_FALSE(keeper_.tryBack(justBefore));
  EXPECT_EQ(-1, keeper_.watchFd());  // no connect started

  ASSERT_TRUE(keepTrying([](bool back) { return back; }, seconds(5)));
  EXPECT_TRUE(line_.isOpen());
  EXPECT_EQ("", keeper_.lastReason());
  UniqueFd again = acceptWithin(listener_);
  ASSERT_TRUE(again.valid());
  ASSERT_EQ(ErrorNumber::kSuccess, line_.writeText("back"));
  EXPECT_EQ("back", readBytes(again.get(), 4));
}

TEST_F(NetworkKeeperTest, RefusedAttemptIsNamedAndTheNextWaitsASecond) {
  listener_.socket.reset();
  keeper_.lost(Clock::now() - NetworkKeeper::kRetryInterval);
  ASSERT_TRUE(keepTrying(
      [&](bool back) {
        EXPECT_FALSE(back);
        return !keeper_.lastReason().empty();
      },
      seconds(5)));
  EXPECT_EQ("connection refused", keeper_.lastReason());
  EXPECT_FALSE(line_.isOpen());
  EXPECT_EQ(-1, keeper_.watchFd());
  ASSERT_TRUE(keeper_.retryAt().has_value());
  // The refused attempt began no earlier than `lastStartable_`.
  EXPECT_GE(*keeper_.retryAt(), lastStartable_ + NetworkKeeper::kRetryInterval);
}

}  // namespace
}  // namespace mvex
