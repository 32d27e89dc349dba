#include "io/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace mvex {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A pipe, or a connected pair of UNIX stream sockets (a socket as standard output), each with
// a small buffer.
struct Pipe {
  explicit Pipe(bool socket = false) {
    int ends[2];
    if (socket) {
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
      const int size = 4096;
      (void)::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      (void)::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    } else {
      if (::pipe2(ends, O_CLOEXEC) != 0) return;
      (void)::fcntl(ends[0], F_SETPIPE_SZ, 4096);
    }
    in.reset(ends[0]);
    out.reset(ends[1]);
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
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    Pipe pipe(socket);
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
}

TEST(OutputQueueTest, AReaderThatStopsCostsThePatienceAndABoundedBuffer) {
  const struct {
    std::string name;
    bool finish;  // the stall is found by finish(); else by a write beyond the limit
    bool socket;  // a socket, which cannot be opened again without blocking; else a pipe
  } kCases[] = {{"write", false, false},
                {"finish", true, false},
                {"socket write", false, true},
                {"socket finish", true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipe pipe(c.socket);
    ASSERT_TRUE(pipe.in.valid());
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
    EXPECT_EQ(0, ::fcntl(pipe.out.get(), F_GETFL) & O_NONBLOCK);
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
