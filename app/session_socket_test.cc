/*
 * Tests SessionSocket against a real listener in a scratch directory, with clients connected over
 * AF_UNIX sockets and a ScriptedLine that records what reaches the board. The socket joins every
 * wait from its construction, so the tests never call addTo or handle themselves: they run short
 * program waits (waitsUntil, waitsFor), and the socket accepts, reads, passes input and sends
 * during them. The three tests cover input held back during a Dump and dropped while the line is
 * lost, one block going to every client while a client that stops reading is closed, and the end
 * of the stream when the socket is destroyed.
 */
#include "app/session_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/received_log.h"
#include "app/scripted_parts.h"
#include "io/scratch_dir.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;

// Returns an invalid descriptor when connect fails, so each caller asserts valid() before using
// it.
UniqueFd connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fd.reset();
  }
  return fd;
}

// Runs the program's waits (short ones, as a loop of passes would) until `done` or 5 seconds.
bool waitsUntil(const std::function<bool()>& done, milliseconds within = milliseconds(5000)) {
  // Each pass builds a fresh EventWait with a 10 ms pause, so `done` is checked at least every 10
  // ms; it returns false once `within` has passed without `done` holding.
  const TimePoint end = Clock::now() + within;
  while (!done()) {
    if (Clock::now() >= end) return false;
    EventWait wait;
    wait.until(WaitDeadline::kPause, Clock::now() + milliseconds(10));
    (void)wait.run();
  }
  return true;
}

// Runs the program's waits for `span`, whatever happens.
void waitsFor(milliseconds span) {
  (void)waitsUntil([] { return false; }, span);
}

// The listener opens board.sock in the scratch directory, and the session is built on `app`, so
// setting app.lineLost in a test is seen by the socket.
struct SocketFixture {
  ScratchDir dir;
  SessionListener listener;
  AppState app;
  Session session{app};
  ScriptedLine line;

  SocketFixture() {
    EXPECT_EQ(ErrorNumber::kSuccess, listener.open(dir.file("board.sock")).status);
  }
};

TEST(SessionSocketTest, ClientBytesWaitDuringTheSessionsDumpAndGoNowhereWhileTheLineIsLost) {
  SocketFixture f;
  SessionSocket socket(f.listener, f.session, f.line, nullptr);
  const UniqueFd client = connectTo(f.listener.path());
  ASSERT_TRUE(client.valid());
  ASSERT_EQ(2, ::send(client.get(), "ab", 2, 0));
  ASSERT_TRUE(waitsUntil([&] { return f.line.sent == "ab"; })) << f.line.sent;

  // A running dump makes holdsInput true: "cd" is read into the client's input but waits there,
  // and after stop() it follows "ab".
  f.session.dump.start();
  ASSERT_EQ(2, ::send(client.get(), "cd", 2, 0));
  waitsFor(milliseconds(100));
  EXPECT_EQ("ab", f.line.sent) << "nothing of a client lands inside the session's own transfer";
  f.session.dump.stop();
  ASSERT_TRUE(waitsUntil([&] { return f.line.sent == "abcd"; })) << f.line.sent;

  // While the line is lost, readFrom consumes "ef" without keeping it, so only "g", sent after the
  // line is back, reaches the board.
  f.app.lineLost = true;
  ASSERT_EQ(2, ::send(client.get(), "ef", 2, 0));
  waitsFor(milliseconds(100));
  f.app.lineLost = false;
  ASSERT_EQ(1, ::send(client.get(), "g", 1, 0));
  ASSERT_TRUE(waitsUntil([&] { return f.line.sent == "abcdg"; })) << f.line.sent;
}

TEST(SessionSocketTest, EveryClientGetsEachBlockAndOneThatFallsTooFarBehindIsClosedWithALine) {
  SocketFixture f;
  ExpectWindow next(nullptr);
  SessionSocket socket(f.listener, f.session, f.line, &next);
  const UniqueFd reader = connectTo(f.listener.path());
  const UniqueFd stopped = connectTo(f.listener.path());
  ASSERT_TRUE(reader.valid() && stopped.valid());
  ASSERT_EQ(1, ::send(reader.get(), "r", 1, 0));
  ASSERT_EQ(1, ::send(stopped.get(), "s", 1, 0));
  ASSERT_TRUE(waitsUntil([&] { return f.line.sent.size() == 2; })) << f.line.sent;

  // The loop stops at 2 × 262144 + 1048576 = 1572864 bytes, which is 24 blocks, or sooner once the
  // held line appears.
  const std::string block(64 * 1024, '\xff');
  std::string read;
  size_t given = 0;
  // The one that reads keeps up; the other falls behind by more than its queue and the
  // socket's own buffer can take.
  while (given < 2 * SessionSocket::kClientQueueLimit + 1024 * 1024 &&
         f.session.receiver.held.empty()) {
    // The reader drains what it gets on each turn, so it keeps up; the stopped client never reads,
    // so its queue grows until add fails.
    socket.received(block);
    given += block.size();
    char piece[65536];
    for (ssize_t got; (got = ::recv(reader.get(), piece, sizeof piece, MSG_DONTWAIT)) > 0;) {
      read.append(piece, static_cast<size_t>(got));
    }
    waitsFor(milliseconds(1));
  }
  // Exactly one piece is held, so the stopped client was closed once and the reader never was.
  const std::deque<HeldOutput::Piece> held = f.session.receiver.held.take();
  ASSERT_EQ(1u, held.size());
  EXPECT_TRUE(held.front().ownLine);
  EXPECT_EQ("A client of board.sock stopped reading; closed.", held.front().text);
  EXPECT_EQ(given, next.text().size()) << "the next watcher gets every block";
  // The reader gets everything given, the stopped one sees the end after what it was sent.
  ASSERT_TRUE(waitsUntil([&] {
    char piece[65536];
    for (ssize_t got; (got = ::recv(reader.get(), piece, sizeof piece, MSG_DONTWAIT)) > 0;) {
      read.append(piece, static_cast<size_t>(got));
    }
    return read.size() >= given;
  }));
  // `given` is always a whole number of blocks, so the reader must have every byte, each of them
  // 0xff.
  EXPECT_TRUE(read == std::string(given / block.size() * block.size(), '\xff'));
  char piece[65536];
  ssize_t got = 0;
  size_t drained = 0;
  while ((got = ::recv(stopped.get(), piece, sizeof piece, 0)) > 0) {
    drained += static_cast<size_t>(got);
  }
  // A recv that returns 0 is the end of the stream. Fewer bytes than were given arrive, because
  // what overflowed the queue was never sent.
  EXPECT_EQ(0, got) << "closed: the end of the stream";
  EXPECT_LT(drained, given);
}

TEST(SessionSocketTest, TheClientsSeeTheEndWhenTheSessionEnds) {
  SocketFixture f;
  // The client connects before the socket exists; its connection waits in the listener's backlog
  // until the socket's first wait accepts it.
  const UniqueFd client = connectTo(f.listener.path());
  {
    SessionSocket socket(f.listener, f.session, f.line, nullptr);
    ASSERT_EQ(1, ::send(client.get(), "x", 1, 0));
    ASSERT_TRUE(waitsUntil([&] { return f.line.sent == "x"; }));
    // The length of 4 is given explicitly so that the leading zero byte is part of the block.
    // Leaving the scope runs the destructor, which sends what the client takes and then closes it.
    socket.received(std::string("\0bye", 4));
  }
  char piece[16];
  std::string got;
  for (ssize_t n; (n = ::recv(client.get(), piece, sizeof piece, 0)) > 0;) {
    got.append(piece, static_cast<size_t>(n));
  }
  EXPECT_EQ(std::string("\0bye", 4), got);
}

}  // namespace
}  // namespace mvex
