/*
 * Tests SessionListener against real files in a scratch directory: the mode of the socket file it
 * makes and its removal on close, then how open treats a plain file, a socket someone listens on,
 * a socket left bound and closed, and a path too long. The last test checks clientAllowed on
 * chosen ids and peerUserId on a socket pair. bindAt makes the live and stale sockets that open
 * has to tell apart.
 */
#include "io/session_listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

// A socket bound at `path`, listening when `listens`; closed with the returned descriptor.
UniqueFd bindAt(const std::string& path, bool listens) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The bind makes the socket file at `path`; the file stays after the descriptor is closed, and
  // that is how a stale socket is made.
  EXPECT_EQ(0, ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
  if (listens) {
    // A listening socket accepts the probe connection open makes, so open answers "another session
    // listens on it".
    EXPECT_EQ(0, ::listen(fd.get(), 1));
  }
  return fd;
}

bool isSocket(const std::string& path, mode_t* mode = nullptr) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  // Only the permission bits are kept, so the comparison with 0600 ignores the file-type bits.
  if (mode != nullptr) *mode = info.st_mode & 0777;
  return S_ISSOCK(info.st_mode);
}

TEST(SessionListenerTest, ListensForThisUserOnlyAndRemovesItsFileWhenClosed) {
  ScratchDir dir;
  const std::string path = dir.file("board.sock");
  SessionListener listener;
  const OpenResult opened = listener.open(path);
  ASSERT_EQ(ErrorNumber::kSuccess, opened.status) << opened.reason;
  mode_t mode = 0;
  ASSERT_TRUE(isSocket(path, &mode));
  EXPECT_EQ(0600u, mode);
  // A second open on a listener that already listens returns kBadCall before looking at the path.
  EXPECT_EQ(ErrorNumber::kBadCall, listener.open(path).status);
  listener.close();
  // Close removes the file because its device and inode still match the file open made.
  EXPECT_FALSE(isSocket(path));
}

TEST(SessionListenerTest, KeepsWhatIsNoSocketRefusesALiveOneAndReplacesAStaleOne) {
  ScratchDir dir;
  const std::string file = dir.file("plain");
  { std::ofstream(file) << "keep me"; }
  SessionListener onFile;
  const OpenResult refused = onFile.open(file);
  EXPECT_EQ(ErrorNumber::kCannotOpen, refused.status);
  EXPECT_EQ("it is not a socket; left as it is", refused.reason);
  std::ifstream in(file);
  // The unchanged content shows open neither removed nor rewrote the plain file.
  EXPECT_EQ("keep me", std::string(std::istreambuf_iterator<char>(in), {}));

  const std::string live = dir.file("live.sock");
  // `other` stays in scope to the end of the test, so this socket keeps answering.
  const UniqueFd other = bindAt(live, true);
  SessionListener onLive;
  const OpenResult busy = onLive.open(live);
  EXPECT_EQ(ErrorNumber::kCannotOpen, busy.status);
  EXPECT_EQ("another session listens on it", busy.reason);
  EXPECT_TRUE(isSocket(live));

  const std::string stale = dir.file("stale.sock");
  (void)bindAt(stale, false);  // bound and closed: nobody answers on it
  ASSERT_TRUE(isSocket(stale));
  SessionListener onStale;
  const OpenResult replaced = onStale.open(stale);
  EXPECT_EQ(ErrorNumber::kSuccess, replaced.status) << replaced.reason;
  EXPECT_GE(onStale.fd(), 0);

  SessionListener tooLong;
  // The directory plus 120 bytes is longer than sun_path holds (108 bytes on Linux).
  EXPECT_EQ("the name is too long for a socket",
            tooLong.open(dir.file(std::string(120, 'x'))).reason);
}

TEST(SessionListenerTest, LetsTheSameUserAndRootInAndNobodyElse) {
  const uid_t own = 1000;
  EXPECT_TRUE(clientAllowed(1000, own));
  EXPECT_TRUE(clientAllowed(0, own));
  // Another user is refused, and so is -1, the value peerUserId gives when it cannot read the
  // credentials.
  EXPECT_FALSE(clientAllowed(65534, own));
  EXPECT_FALSE(clientAllowed(-1, own));
  // When the own user is root, the root rule and the same-user rule both let 0 in.
  EXPECT_TRUE(clientAllowed(0, 0));
  EXPECT_FALSE(clientAllowed(65534, 0));

  int ends[2];
  // Both ends belong to this process, so the peer credentials read on either end carry its own
  // effective user id.
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
  const UniqueFd a(ends[0]);
  const UniqueFd b(ends[1]);
  EXPECT_EQ(static_cast<long>(::geteuid()), peerUserId(a.get()));
  // getsockopt fails on descriptor -1, so peerUserId returns -1.
  EXPECT_EQ(-1, peerUserId(-1));
}

}  // namespace
}  // namespace mvex
