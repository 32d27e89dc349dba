// The queue of bytes on their way to a descriptor that may not take them at once.

#include "io/pending_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/unique_fd.h"

namespace mvex {
namespace {

// A connected pair of non-blocking stream sockets; [0] is written, [1] read.
struct SocketPair {
  UniqueFd ends[2];
  SocketPair() {
    int fds[2];
    // When socketpair fails both ends stay empty, which the tests catch with their valid() checks.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
      ends[0].reset(fds[0]);
      ends[1].reset(fds[1]);
    }
  }
  std::string take() {
    std::string text;
    char buffer[4096];
    ssize_t got;
    // The socket is non-blocking, so once it is empty read returns -1 (EAGAIN) and the loop ends
    // instead of waiting; it also ends at 0 once the writing end is closed.
    while ((got = ::read(ends[1].get(), buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }
};

TEST(PendingBytesTest, RefusesWholeWhatWouldGoBeyondTheLimit) {
  struct Case {
    size_t limit;
    std::string first;
    std::string second;
    bool secondTaken;
  };
  // Limit 8: "abcd" then "efgh" fills it exactly and is taken; "efghi" would make 9 and is refused
  // whole, leaving 4. Limit 0 still takes the empty text, and an empty add to a full queue is
  // taken.
  const Case cases[] = {
      {8, "abcd", "efgh", true}, {8, "abcd", "efghi", false}, {8, "", "abcdefghi", false},
      {0, "", "", true},         {0, "", "a", false},         {3, "abc", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + "|" + c.second + " limit " + std::to_string(c.limit));
    PendingBytes queue(c.limit);
    ASSERT_TRUE(queue.add(c.first));
    EXPECT_EQ(c.secondTaken, queue.add(c.second));
    // A refused add leaves the size where the first add put it.
    EXPECT_EQ(c.first.size() + (c.secondTaken ? c.second.size() : 0), queue.size());
    EXPECT_LE(queue.size(), queue.limit());
  }
}

TEST(PendingBytesTest, WritesUntilTheDescriptorWouldBlockAndKeepsTheRestInOrder) {
  SocketPair pair;
  ASSERT_TRUE(pair.ends[0].valid());
  // A 4096-byte send buffer cannot hold a megabyte, so the first write must stop at EAGAIN with
  // bytes still queued.
  int small = 4096;
  ASSERT_EQ(0, ::setsockopt(pair.ends[0].get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
  std::string text;
  // Builds "0,1,2,..." to at least 1 MiB; since no two stretches are alike, a lost or reordered
  // piece shows up in the final comparison.
  for (int i = 0; text.size() < 1024 * 1024; ++i) text += std::to_string(i) + ",";
  // The limit equals the text's size, so the whole text fits exactly once.
  PendingBytes queue(text.size());
  ASSERT_TRUE(queue.add(text));
  EXPECT_EQ(PendingWrite::kWaiting, queue.writeTo(pair.ends[0].get()));
  EXPECT_GT(queue.size(), size_t{0});
  EXPECT_LT(queue.size(), text.size());
  // Room made by the reader lets the rest out, in order, a piece at a time.
  std::string received;
  // The round bound keeps a queue that stops moving from looping forever; each round drains the
  // reader and then lets the queue send more.
  for (int round = 0; round < 100000 && !queue.empty(); ++round) {
    received += pair.take();
    ASSERT_NE(PendingWrite::kFailed, queue.sendTo(pair.ends[0].get()));
  }
  // Collects what the last round sent.
  received += pair.take();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(text, received);
  // Written bytes make room under the limit again.
  EXPECT_TRUE(queue.add(text));
}

TEST(PendingBytesTest, AFailedDescriptorKeepsTheBytesAndSaysWhy) {
  SocketPair pair;
  ASSERT_TRUE(pair.ends[0].valid());
  // With the reading end closed, a send on the other end fails with EPIPE.
  pair.ends[1].reset();
  PendingBytes queue(64);
  ASSERT_TRUE(queue.add("hello"));
  EXPECT_EQ(PendingWrite::kFailed, queue.sendTo(pair.ends[0].get()));
  EXPECT_EQ(EPIPE, queue.lastError());
  // The failed send keeps all 5 bytes of "hello".
  EXPECT_EQ(size_t{5}, queue.size());
  queue.clear();
  EXPECT_TRUE(queue.empty());
  // With nothing queued, writeTo gives kAllWritten even for descriptor -1.
  EXPECT_EQ(PendingWrite::kAllWritten, queue.writeTo(-1)) << "nothing to write, nothing fails";
}

}  // namespace
}  // namespace mvex
