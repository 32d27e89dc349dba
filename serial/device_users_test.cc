/*
 * Tests the lookups behind device users: reading the tty-index from fdinfo text and the number
 * from a /dev/pts path, and finding who holds a node in a process tree built by the fixture. It
 * checks that the caller's own pid and a pseudo-terminal's master holder are left out. It also
 * tells terminal numbers from a drivers text, and checks devices on this machine.
 */
#include "serial/device_users.h"

#include <gtest/gtest.h>

#include "serial/sys_fixture.h"
#include "serial/test_pty.h"

namespace mvex {
namespace {

// The cases are a full fdinfo text, one with no trailing newline, one with no tty-index line, a
// value that is no number, and no text at all; only a number after "tty-index:" gives a value.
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
  // This node lies in the pts folder but its name is no number, so it has no pts number.
  EXPECT_EQ(std::nullopt, ptsNumber("/dev/pts/ptmx"));
}

// Pid 12 holds both the master of pts 4 and pts 4 itself, yet is left out of pts 4 as its other
// end; pid 14 has no master and stays; nobody holds /dev/ttyS0.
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
    // Passing 15 as self drops the mvexterm entry, so only picocom remains on /dev/ttyUSB0.
    EXPECT_EQ(c.users, deviceUsers(proc, c.node, 15));
  }
  EXPECT_EQ("picocom (pid 10)", userText({10, "picocom"}));
  EXPECT_EQ("another program (pid 9)", userText({9, ""}));
}

}  // namespace
}  // namespace mvex

namespace mvex {
namespace {

// Each line gives a major number and either one minor or an inclusive range: 188:511 is inside
// 0-511 and 188:512 is not, 4:112 falls past 64-111, and 4:1 matches the last line's 1-63; major 1
// is in no line, so /dev/null and /dev/zero are not terminals.
TEST(DeviceUsersTest, TellsTerminalDevicesByTheDriversThatOwnTheirNumbers) {
  constexpr std::string_view kDrivers =
      "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
      "/dev/console         /dev/console    5       1 system:console\n"
      "/dev/ptmx            /dev/ptmx       5       2 system\n"
      "usbserial            /dev/ttyUSB   188 0-511 serial\n"
      "serial               /dev/ttyS       4 64-111 serial\n"
      "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
      "unknown              /dev/tty        4 1-63 console\n";
  const struct {
    const char* what;
    unsigned major;
    unsigned minor;
    bool terminal;
  } kCases[] = {
      {"ttyUSB0", 188, 0, true},
      {"ttyUSB511", 188, 511, true},
      {"ttyS0", 4, 64, true},
      {"a pseudo-terminal", 136, 3, true},
      {"tty1", 4, 1, true},
      {"/dev/tty", 5, 0, true},
      {"/dev/null", 1, 3, false},
      {"/dev/zero", 1, 5, false},
      {"beyond ttyUSB", 188, 512, false},
      {"between ranges", 4, 112, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.terminal, isTerminalNumber(kDrivers, c.major, c.minor));
  }
  // A text with no driver, or only a line without the fields, matches nothing and answers false.
  EXPECT_FALSE(isTerminalNumber("", 136, 3));
  EXPECT_FALSE(isTerminalNumber("garbage line\n", 136, 3));
}

// Uses this machine's real drivers list: a folder and a missing path are no character devices,
// while a freshly opened pseudo-terminal slave is one.
TEST(DeviceUsersTest, ThisMachinesNullDeviceIsNoTerminalAndAPseudoTerminalIs) {
  EXPECT_FALSE(isTerminalDevice("/dev/null"));
  EXPECT_FALSE(isTerminalDevice("/tmp"));
  EXPECT_FALSE(isTerminalDevice("/nowhere"));
  TestPty pty;
  ASSERT_TRUE(openTestPty(pty));
  EXPECT_TRUE(isTerminalDevice(pty.slavePath));
}

}  // namespace
}  // namespace mvex
