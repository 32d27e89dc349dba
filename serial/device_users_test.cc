#include "serial/device_users.h"

#include <gtest/gtest.h>

#include "serial/sys_fixture.h"

namespace mvex {
namespace {

TEST(DeviceUsersTest, ReadsTheTtyIndexOfAPseudoTerminalMaster) {
  const struct {
    const char* text;
    std::optional<int> index;
  } kCases[] = {
      {"pos:\t0\nflags:\t02\nmnt_id:\t25\ntty-index:\t7\n", 7},
      {"tty-index:\t12", 12},
      {"pos:\t0\nflags:\t02\n", std::nullopt},
      {"tty-index:\tx\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.index, ttyIndex(c.text));
  }
  EXPECT_EQ(3, ptsNumber("/dev/pts/3"));
  EXPECT_EQ(std::nullopt, ptsNumber("/dev/ttyUSB0"));
  EXPECT_EQ(std::nullopt, ptsNumber("/dev/pts/ptmx"));
}

TEST(DeviceUsersTest, FindsTheProcessesHoldingTheDeviceButNotThePseudoTerminalsOwnMaster) {
  fixture::SysTree tree;
  tree.addProcessFd(10, "picocom", 3, "/dev/ttyUSB0");
  tree.addProcessFd(11, "bash", 0, "/dev/pts/3");
  tree.addProcessFd(12, "board", 5, "/dev/ptmx", 4);  // master of pts 4 and its slave
  tree.addProcessFd(12, "board", 6, "/dev/pts/4");
  tree.addProcessFd(13, "xterm", 5, "/dev/ptmx", 3);     // master of pts 3 only
  tree.addProcessFd(14, "cat", 1, "/dev/pts/4");         // a stranger on pts 4
  tree.addProcessFd(15, "mvexterm", 3, "/dev/ttyUSB0");  // ourselves
  const std::string proc = tree.at("/proc");
  const struct {
    const char* node;
    std::vector<DeviceUser> users;
  } kCases[] = {
      {"/dev/ttyUSB0", {{10, "picocom"}}},
      {"/dev/pts/3", {{11, "bash"}}},
      {"/dev/pts/4", {{14, "cat"}}},
      {"/dev/ttyS0", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(c.users, deviceUsers(proc, c.node, 15));
  }
  EXPECT_EQ("picocom (pid 10)", userText({10, "picocom"}));
  EXPECT_EQ("another program (pid 9)", userText({9, ""}));
}

}  // namespace
}  // namespace mvex
