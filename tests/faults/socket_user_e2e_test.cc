// The session socket is this user's alone: another user cannot reach its file, and a client of
// another user that gets through (the owner opened the file's mode) is closed at once, with
// nothing of it reaching the board.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/faults/lock_runs.h"
#include "tests/harness/deadline.h"
#include "tests/harness/temp_dir.h"

namespace mvex::faults {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

bool isSocket(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

TEST(SocketUserTest, AClientOfAnotherUserIsRefusedAndNothingOfItReachesTheBoard) {
  if (!switchesUser()) GTEST_SKIP() << "another user's client needs root to be started";
  harness::TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));  // nobody may look for the socket in it
  OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  const std::string socket = dir.file("board.sock");
  LockRunSetup ownerSetup;
  ownerSetup.arguments = {pty.device, "--socket", socket, "--expect", "never", "--timeout", "60"};
  ownerSetup.lockDir = dir.path();
  ownerSetup.outputDir = dir.path();
  ownerSetup.tag = "owner";
  ownerSetup.asNormalUser = false;
  LockRun owner(ownerSetup);
  const harness::Deadline deadline(seconds(20));
  while (!isSocket(socket) && !deadline.passed()) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(isSocket(socket)) << owner.errors();

  struct Case {
    const char* name;
    mode_t mode;
    int status;
    std::string says;
  };
  const Case kCases[] = {
      // The file's mode stops the other user at the connect.
      {"mode 0600", 0600, 3, "unix:" + socket + ": permission denied"},
      // Let through by the file's mode, the client is closed by its peer credentials.
      {"mode 0666", 0666, 6, "The line was lost during"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, ::chmod(socket.c_str(), c.mode));
    LockRunSetup setup;
    setup.arguments = {"unix:" + socket, "--send", "x", "--expect", "y", "--timeout", "20"};
    setup.lockDir = dir.path();
    setup.outputDir = dir.path();
    setup.tag = c.mode == 0600 ? "closed" : "open";
    LockRun client(setup);
    EXPECT_EQ(c.status, client.wait());
    EXPECT_NE(std::string::npos, client.errors().find(c.says)) << client.errors();
  }
  // The board got nothing of the other user's.
  char buffer[64];
  EXPECT_EQ(-1, ::read(pty.master.get(), buffer, sizeof buffer));
  ::kill(owner.pid(), SIGTERM);
  EXPECT_EQ(128 + SIGTERM, owner.wait());
}

}  // namespace
}  // namespace mvex::faults
