#include "io/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace mvex {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      in.reset(ends[0]);
      out.reset(ends[1]);
    }
  }
  UniqueFd in;
  UniqueFd out;
};

// Everything waiting in `fd` (non-blocking reads until none is left).
std::string drain(int fd) {
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string got;
  char piece[4096];
  for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) > 0;) got.append(piece, n);
  return got;
}

TEST(OutputQueueTest, AReaderThatKeepsUpGetsEveryByteInOrder) {
  Pipe pipe;
  ASSERT_TRUE(pipe.in.valid());
  OutputQueue queue(1024);
  queue.attach(pipe.out.get(), milliseconds(500));
  std::string sent;
  std::string got;
  for (int i = 0; i < 200; ++i) {
    const std::string block(100, static_cast<char>('a' + i % 26));
    queue.write(block);
    sent += block;
    got += drain(pipe.in.get());
  }
  queue.finish();
  got += drain(pipe.in.get());
  EXPECT_EQ(OutputState::kOpen, queue.state());
  EXPECT_EQ(sent, got);
  EXPECT_EQ(0U, queue.waiting());
  // The inherited descriptor keeps its own flags: only the queue's own one is non-blocking.
  EXPECT_EQ(0, ::fcntl(pipe.out.get(), F_GETFL) & O_NONBLOCK);
}

TEST(OutputQueueTest, AReaderThatStopsCostsThePatienceAndABoundedBuffer) {
  const struct {
    std::string name;
    bool finish;  // the stall is found by finish(); else by a write beyond the limit
  } kCases[] = {{"write", false}, {"finish", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    ASSERT_TRUE(pipe.in.valid());
    (void)::fcntl(pipe.in.get(), F_SETPIPE_SZ, 4096);
    OutputQueue queue(8 * 1024);
    queue.attach(pipe.out.get(), milliseconds(200));
    const Clock::time_point start = Clock::now();
    const std::string block(1024, 'x');
    for (int i = 0; i < (c.finish ? 8 : 64) && queue.state() == OutputState::kOpen; ++i) {
      queue.write(block);
      EXPECT_LE(queue.waiting(), 9U * 1024);
    }
    if (c.finish) queue.finish();
    EXPECT_EQ(OutputState::kTimedOut, queue.state());
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    EXPECT_GE(Clock::now() - start, milliseconds(200));
    queue.write(block);  // dropped once timed out
    EXPECT_EQ(0U, queue.waiting());
  }
}

TEST(OutputQueueTest, AFailedWriteIsTold) {
  OutputQueue queue;
  queue.adopt(UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC | O_NONBLOCK)), std::nullopt);
  queue.write("bytes");
  EXPECT_EQ(OutputState::kFailed, queue.state());
  EXPECT_FALSE(queue.reason().empty());
}

}  // namespace
}  // namespace mvex
