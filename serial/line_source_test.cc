#include "serial/line_source.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "io/unique_fd.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;

/// A line that queues what it is given, as a network line does, and sends the queue into one
/// end of a socket pair when flushed; the test reads the other end as the far side would.
class QueueingLine final : public Line {
 public:
  UniqueFd near;
  UniqueFd far;
  std::string queued;
  int flushes = 0;

  QueueingLine() {
    int ends[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends));
    near.reset(ends[0]);
    far.reset(ends[1]);
  }
  LineRead read(std::string&, size_t) override { return {LineEvent::kNothing, 0}; }
  ErrorNumber writeText(std::string_view text) override {
    queued += text;
    return ErrorNumber::kSuccess;
  }
  int waitFd() const override { return near.get(); }
  bool wantsWrite() const override { return !queued.empty(); }
  void flush() override {
    ++flushes;
    while (!queued.empty()) {
      const ssize_t done = ::write(near.get(), queued.data(), queued.size());
      if (done <= 0) return;
      queued.erase(0, static_cast<size_t>(done));
    }
  }
  /// What the far side received so far.
  std::string received() {
    std::string got;
    char piece[65536];
    ssize_t n = 0;
    while ((n = ::read(far.get(), piece, sizeof piece)) > 0)
      got.append(piece, static_cast<size_t>(n));
    return got;
  }
};

TEST(LineSourceTest, QueuedBytesLeaveBeforeTheSleepAndNoRoomIsAskedForOnceTheyAreGone) {
  QueueingLine line;
  LineSource source(line);
  EventWait wait;
  source.addTo(wait, false);
  (void)line.writeText("Y");
  wait.until(WaitDeadline::kAction, Clock::now() + milliseconds(30));
  // The socket has room all along: a wait that asked for it would end at once.
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  EXPECT_TRUE(wait.due(WaitDeadline::kAction));
  EXPECT_FALSE(wait.ready(WaitSource::kLine));
  EXPECT_EQ("Y", line.received());
  EXPECT_EQ(1, line.flushes);
}

TEST(LineSourceTest, BytesTheLineCannotTakeYetMakeTheWaitEndWhenItHasRoomAndThenLeave) {
  QueueingLine line;
  LineSource source(line);
  // More than the socket pair holds: the far side must read before the rest can go.
  const std::string text(4 << 20, 'x');
  (void)line.writeText(text);
  std::string received;
  std::thread farSide([&line, &received, size = text.size()] {
    const TimePoint giveUp = Clock::now() + std::chrono::seconds(10);
    while (received.size() < size && Clock::now() < giveUp) {
      pollfd entry{line.far.get(), POLLIN, 0};
      (void)::poll(&entry, 1, 100);
      received += line.received();
    }
  });
  EventWait wait;
  source.addTo(wait, false);
  wait.until(WaitDeadline::kAction, Clock::now() + std::chrono::seconds(10));
  int waits = 0;
  // Asked as each wait asks it: bytes go as far as they can, and room is wanted while some wait.
  while (source.beforeWait() != 0 && !wait.due(WaitDeadline::kAction)) {
    // Each wait ends because the line has room again, never by the deadline.
    EXPECT_EQ(WaitEnd::kReady, wait.run());
    ++waits;
  }
  farSide.join();
  EXPECT_GT(waits, 0);
  EXPECT_FALSE(wait.due(WaitDeadline::kAction));
  EXPECT_TRUE(line.queued.empty());
  EXPECT_EQ(text.size(), received.size());
}

TEST(LineSourceTest, ALostLineIsNeitherWatchedNorFlushed) {
  QueueingLine line;
  LineSource source(line);
  (void)line.writeText("Y");
  EventWait wait;
  source.addTo(wait, true);
  wait.until(WaitDeadline::kAction, Clock::now() + milliseconds(20));
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  EXPECT_EQ(0, line.flushes);
  EXPECT_EQ("", line.received());
}

TEST(LineSourceTest, ReceivedBytesEndTheWait) {
  QueueingLine line;
  LineSource source(line);
  ASSERT_EQ(1, ::write(line.far.get(), "a", 1));
  EventWait wait;
  source.addTo(wait, false);
  wait.until(WaitDeadline::kAction, Clock::now() + milliseconds(5000));
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  EXPECT_EQ(POLLIN, wait.events(WaitSource::kLine));
}

}  // namespace
}  // namespace mvex
