/*
 * Tests the status and the reason text that SerialPort::openPort gives for each way an open can
 * fail: a missing path, a plain file, a directory, a refused rate or setting, a line that another
 * open holds with flock, and a permission refusal seen by an unprivileged child process. It also
 * calls lockPort directly, and calls flockHolder on a hand-written lock table text.
 * Pseudo-terminal tests get their line from openTestPty and build the expected reasons from its
 * slave path. Every open appends kSettings after the path's colon, so each path goes through the
 * same settings parsing as a full port text.
 */
#include "serial/open_reason.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "io/scratch_dir.h"
#include "serial/port_lock.h"
#include "serial/serial_port.h"
#include "serial/test_pty.h"

namespace mvex {
namespace {

// The settings half put after every path; the colon in front of it makes parsePortSpec accept the
// path itself as the device name.
constexpr char kSettings[] = ":9600,N,8,1,CD0,DS,CS,RS";

// Takes only the first line of /proc/self/comm, the short program name the expected "in use by"
// reasons quote for a holder that is this process.
std::string ownName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Opens `path` as the port in a child process running as user and group 65534 with no
// supplementary groups; returns the result and the reason as "cannot open|reason" (or
// "other|reason").
std::string openAsNobody(const std::string& path) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  // Only the child changes its identity, so the test process keeps its own rights for the tests
  // that follow.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // Stays the answer when any identity change fails, so the caller's comparison fails instead of
    // the open running with the test's own rights.
    std::string answer = "no user change";
    // Groups are dropped before the user: once setresuid gives up root, setgroups and setresgid
    // would be refused.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
        ::setresuid(65534, 65534, 65534) == 0) {
      SerialPort port;
      const OpenResult opened = port.openPort(path + kSettings);
      answer =
          (opened.status == ErrorNumber::kCannotOpen ? "cannot open|" : "other|") + opened.reason;
    }
    (void)!::write(pipeFds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // Bounded at 4096 bytes and five seconds, so a child that never writes cannot stall the test.
  const std::string answer = readBytes(pipeFds[0], 4096, std::chrono::seconds(5));
  ::close(pipeFds[0]);
  // waitpid reaps the child so no finished process is left behind; its exit status is not checked.
  int status = 0;
  (void)::waitpid(pid, &status, 0);
  return answer;
}

// Open-time failures give kCannotOpen, and a device that opens but is no terminal gives kBadCall.
// The directory fails in open() itself and so counts as cannot open, yet it has the plain file's
// words.
TEST(OpenReasonTest, SaysWhyAPathDidNotOpen) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string missing = dir.file("ttyUSB7");
  const std::string plain = dir.file("plain");
  { std::ofstream(plain) << "text"; }
  const struct {
    std::string path;
    ErrorNumber status;
    std::string reason;
  } kCases[] = {
      {missing, ErrorNumber::kCannotOpen, missing + ": no such device"},
      {dir.file("gone/ttyACM0"), ErrorNumber::kCannotOpen,
       dir.file("gone/ttyACM0") + ": no such device"},
      {plain, ErrorNumber::kBadCall, plain + ": not a serial device"},
      {dir.path(), ErrorNumber::kCannotOpen, dir.path() + ": not a serial device"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    SerialPort port;
    const OpenResult opened = port.openPort(c.path + kSettings);
    EXPECT_EQ(c.status, opened.status);
    EXPECT_EQ(c.reason, opened.reason);
    // Each failed open must leave the port closed, whatever the status.
    EXPECT_FALSE(port.isOpen());
  }
}

// 110 parses as a rate, but rateCode refuses it, so the reason names the rate. IR5 is refused
// while the text is read, so the reason quotes the whole text.
TEST(OpenReasonTest, ARefusedSettingOrRateNamesIt) {
  SerialPort port;
  const OpenResult rate = port.openPort("/dev/null:110,N,8,1");
  EXPECT_EQ(ErrorNumber::kBadCall, rate.status);
  EXPECT_EQ("/dev/null: rate 110 is not supported", rate.reason);
  // The same object is reused; the refused first open left it closed, so the "already open" check
  // does not fire.
  const OpenResult setting = port.openPort("/dev/null:9600,N,8,1,IR5");
  EXPECT_EQ(ErrorNumber::kBadCall, setting.status);
  EXPECT_EQ("/dev/null:9600,N,8,1,IR5: not a usable port setting", setting.reason);
}

TEST(OpenReasonTest, ALineLockedByAnotherOpenDoesNotOpenAndNamesTheHolder) {
  TestPty pty;
  ASSERT_TRUE(openTestPty(pty));
  UniqueFd other(::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(other.valid());
  // This descriptor is a separate open of the slave, so its exclusive lock is held apart from any
  // open the port makes.
  ASSERT_EQ(0, ::flock(other.get(), LOCK_EX | LOCK_NB));

  SerialPort port;
  const OpenResult held = port.openPort(pty.slavePath + kSettings);
  EXPECT_EQ(ErrorNumber::kCannotOpen, held.status);
  EXPECT_FALSE(port.isOpen());
  // The lock holder is this process, so the reason names the test's own program name and pid.
  EXPECT_EQ(
      pty.slavePath + ": in use by " + ownName() + " (pid " + std::to_string(::getpid()) + ")",
      held.reason);

  // Closing the only descriptor of that open ends its flock, so the same port then opens and its
  // reason is empty.
  other.reset();
  const OpenResult free = port.openPort(pty.slavePath + kSettings);
  EXPECT_EQ(ErrorNumber::kSuccess, free.status);
  EXPECT_EQ("", free.reason);
}

TEST(OpenReasonTest, AnOpenPortHoldsItsLockUntilClosed) {
  TestPty pty;
  ASSERT_TRUE(openTestPty(pty));
  SerialPort first;
  SerialPort second;
  ASSERT_EQ(ErrorNumber::kSuccess, first.openPort(pty.slavePath + kSettings).status);
  EXPECT_EQ(ErrorNumber::kCannotOpen, second.openPort(pty.slavePath + kSettings).status);
  // The second open was refused before it wrote any setting, so the line must still carry what the
  // first open applied.
  const termios applied = first.appliedSettings();
  termios now{};
  ASSERT_EQ(0, tcgetattr(pty.slave.get(), &now));
  EXPECT_TRUE(sameSettings(applied, now));  // the refused open changed nothing
  EXPECT_EQ(ErrorNumber::kSuccess, first.closePort());
  // closePort gives up the lock, so a second object can now take the line.
  EXPECT_EQ(ErrorNumber::kSuccess, second.openPort(pty.slavePath + kSettings).status);
}

TEST(OpenReasonTest, AnUnreadableLineAsksAboutTheDialoutGroup) {
  // Changing to user 65534 in the child needs root, hence the skip otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the open as another user";
  TestPty pty;
  ASSERT_TRUE(openTestPty(pty));
  ASSERT_EQ(0, ::chown(pty.slavePath.c_str(), 0, 0));
  // Owner root and mode 0600 leave user 65534 with no access, so its open fails with permission
  // denied.
  ASSERT_EQ(0, ::chmod(pty.slavePath.c_str(), 0600));
  EXPECT_EQ(
      "cannot open|" + pty.slavePath + ": permission denied (is your user in the dialout group?)",
      openAsNobody(pty.slavePath));
}

TEST(OpenReasonTest, LockPortRefusesOnlyALockHeldElsewhere) {
  TestPty pty;
  ASSERT_TRUE(openTestPty(pty));
  UniqueFd a(::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  UniqueFd b(::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(a.valid() && b.valid());
  // The lock belongs to the open file description behind `a`.
  EXPECT_EQ(ErrorNumber::kSuccess, lockPort(a.get()));
  EXPECT_EQ(ErrorNumber::kSuccess, lockPort(a.get()));  // the same open locks again
  // `b` is a separate open, so it finds the lock held and is refused without waiting.
  EXPECT_EQ(ErrorNumber::kCannotOpen, lockPort(b.get()));
  a.reset();
  // Closing `a` drops its lock, so `b` can take it.
  EXPECT_EQ(ErrorNumber::kSuccess, lockPort(b.get()));
}

TEST(FlockHolderTest, FindsTheHolderOfOneFileAmongOtherLocks) {
  // Lines in the /proc/locks layout with the device numbers in hex. The POSIX line, the "->"
  // waiter line and the other devices must be skipped. The last line has extra blanks, tabs and a
  // carriage return.
  const std::string kLocks =
      "1: POSIX  ADVISORY  WRITE 11 00:19:7 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 22 00:1a:5 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 33 00:1a:7 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 44 fd:01:7 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 55 00:1a:7 0 EOF\n"
      "  5:\tFLOCK\tADVISORY WRITE\t66   00:1b:9 0 EOF \r\n";
  // 0:1a:7 finds 55 and not the waiter 33. 0:19:7 has only a POSIX lock, and 0:1a:8 has no line,
  // so both give no holder.
  const struct {
    unsigned major, minor;
    unsigned long inode;
    std::optional<pid_t> pid;
  } kCases[] = {
      {0, 0x1a, 7, 55},           {0, 0x1a, 5, 22},           {0xfd, 1, 7, 44},
      {0, 0x19, 7, std::nullopt}, {0, 0x1a, 8, std::nullopt}, {0, 0x1b, 9, 66},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor) + ":" +
                 std::to_string(c.inode));
    EXPECT_EQ(c.pid, flockHolder(kLocks, c.major, c.minor, c.inode));
  }
  // Empty text and malformed lines give no holder instead of failing.
  EXPECT_EQ(std::nullopt, flockHolder("", 0, 0x1a, 7));
  EXPECT_EQ(std::nullopt, flockHolder("garbage\n1: FLOCK\n", 0, 0x1a, 7));
}

}  // namespace
}  // namespace mvex
