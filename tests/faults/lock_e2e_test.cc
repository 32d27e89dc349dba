// Lock files that hold whoever runs mvexterm: read before ours is placed, in every usual form,
// never followed through a link, replaced without a race when stale, removed by every fatal
// signal, and a word when ours cannot be placed. Runs are as a normal user (nobody, when the
// suite runs as root) where the user matters.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/lock_file.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/lock_runs.h"
#include "tests/harness/deadline.h"
#include "tests/harness/file_text.h"
#include "tests/harness/temp_dir.h"

namespace mvex::faults {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds the lock name for a pts device by dropping the "/dev/pts/" prefix by its length, so
// "/dev/pts/7" gives "LCK..pts_7". The device must lie under that folder.
std::string lockNameOf(const std::string& device) {
  return "LCK..pts_" + device.substr(std::string("/dev/pts/").size());
}

// A process that lives until the test ends: the holder of a live lock file.
class Sleeper {
 public:
  // The child replaces itself with sleep 60. If execl fails it exits 127, and started() then never
  // sees the name.
  Sleeper() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Kills and reaps the child so that no zombie of it outlives the test.
  ~Sleeper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  /// True once the child runs sleep (its name is read for the reason).
  bool started() const {
    // Polls /proc/<pid>/comm every millisecond for up to ten seconds. Before exec the child still
    // carries the test's own name, so a lock naming it then would report the wrong program.
    const harness::Deadline deadline(seconds(10));
    while (!deadline.passed()) {
      if (harness::readFile("/proc/" + std::to_string(pid_) + "/comm") == "sleep\n") return true;
      ::usleep(1000);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// A pid that names no process: a child that has ended and been reaped.
pid_t gonePid() {
  // The child is reaped before returning, so the pid names no process until the system hands it
  // out again.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Gives the binary lock form: the pid as four raw bytes in host order. For example, pid 1234 on a
// little-endian machine gives D2 04 00 00.
std::string binaryPid(pid_t pid) {
  const int32_t value = pid;
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// A scripted run of one short action on `device`.
LockRunSetup sendOnce(const std::string& device, const std::string& lockDir,
                      const std::string& outputDir) {
  // Sends "x" at 9600 baud with a five-second timeout, which is enough to open the line and
  // exercise the lock.
  return {{device, "9600", "--send", "x", "--timeout", "5"}, lockDir, outputDir};
}

// The folder stays 0755 while the test writes the lock, then becomes 0555 so the run can neither
// remove nor replace it. Exit 3 with the holder's program and pid shows the file was read, and the
// unchanged text shows it was kept.
TEST(LockE2eTest, ALiveLockInAFolderTheUserCannotWriteHoldsTheLine) {
  const OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  harness::TempDir out;
  LockFolder folder(0755);
  const std::string lock = folder.file(lockNameOf(pty.device));
  Sleeper holder;
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(harness::writeFile(lock, lockFileText(holder.pid())));
  // Not writable by the run's user, even when that is this test's own.
  folder.setMode(0555);
  LockRun run(sendOnce(pty.device, folder.path(), out.path()));
  EXPECT_EQ(3, run.wait());
  EXPECT_NE(std::string::npos, run.errors().find(pty.device + ": in use by sleep (pid " +
                                                 std::to_string(holder.pid()) + ")\n"))
      << run.errors();
  EXPECT_EQ(lockFileText(holder.pid()), harness::readFile(lock).value_or(""));
}

TEST(LockE2eTest, ALockFileTheUserCannotReadHoldsTheLine) {
  const OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  harness::TempDir out;
  LockFolder folder(01777);  // shared and sticky, as /run/lock is
  const std::string lock = folder.file(lockNameOf(pty.device));
  ASSERT_TRUE(harness::writeFile(lock, lockFileText(::getpid())));
  // Another user's 0600 file; a test run by a normal user makes it unreadable to itself.
  ASSERT_EQ(0, ::chmod(lock.c_str(), switchesUser() ? 0600 : 0));
  LockRun run(sendOnce(pty.device, folder.path(), out.path()));
  EXPECT_EQ(3, run.wait());
  EXPECT_NE(std::string::npos, run.errors().find(pty.device + ": in use: " + lock +
                                                 " is a lock file mvexterm cannot read\n"))
      << run.errors();
  EXPECT_TRUE(std::filesystem::exists(lock));
}

// Each form is written in turn over the same name. Each run must refuse with the live holder's
// name and pid and leave the bytes exactly as written.
TEST(LockE2eTest, ALiveLockInEveryUsualFormIsHonouredAndKept) {
  const OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  harness::TempDir out;
  LockFolder folder(0777);
  const std::string lock = folder.file(lockNameOf(pty.device));
  Sleeper holder;
  ASSERT_TRUE(holder.started());
  const std::string pid = std::to_string(holder.pid());
  const struct {
    const char* form;
    std::string bytes;
  } kForms[] = {
      {"program and user after the pid",
       lockFileText(holder.pid()).substr(0, 10) + " sleep root\n"},
      {"CR LF", pid + "\r\n"},
      {"binary", binaryPid(holder.pid())},
  };
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.form);
    ASSERT_TRUE(harness::writeFile(lock, form.bytes));
    LockRun run(sendOnce(pty.device, folder.path(), out.path()));
    EXPECT_EQ(3, run.wait());
    EXPECT_NE(std::string::npos,
              run.errors().find(pty.device + ": in use by sleep (pid " + pid + ")\n"))
        << run.errors();
    EXPECT_EQ(form.bytes, harness::readFile(lock).value_or("")) << "a live lock was touched";
  }
}

TEST(LockE2eTest, ALinkToAFifoAsTheLockNameHoldsTheLineAndIsNeverOpened) {
  const OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  harness::TempDir out;
  LockFolder folder(0777);
  const std::string fifo = folder.file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0666));
  const std::string lock = folder.file(lockNameOf(pty.device));
  // The lock name is a symlink to a FIFO. Opening a FIFO for reading blocks without a writer, and
  // inotify on the FIFO records any open, access or close made through the link.
  ASSERT_EQ(0, ::symlink(fifo.c_str(), lock.c_str()));
  const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  ASSERT_GE(::inotify_add_watch(watch.get(), fifo.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE), 0);

  LockRun run(sendOnce(pty.device, folder.path(), out.path()));
  EXPECT_EQ(3, run.wait());
  EXPECT_NE(std::string::npos,
            run.errors().find(pty.device + ": in use: " + lock + " is not a lock file\n"))
      << run.errors();

  char events[4096];
  // The watch is nonblocking, so -1 here means no event was queued: nothing opened or read the
  // FIFO.
  EXPECT_EQ(-1, ::read(watch.get(), events, sizeof events)) << "the FIFO was opened";
  struct stat info {};
  // lstat rather than stat, so the link itself is checked and not the FIFO it points to.
  EXPECT_EQ(0, ::lstat(lock.c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was removed";
}

// A 0555 folder refuses the lock file. The run still exits 0, prints only this one warning, and
// must still send "x" on the line.
TEST(LockE2eTest, ALockFolderThatRefusesOursIsToldAndTheLineStillOpens) {
  const OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  harness::TempDir out;
  LockFolder folder(0555);
  LockRun run(sendOnce(pty.device, folder.path(), out.path()));
  EXPECT_EQ(0, run.wait());
  EXPECT_EQ("No lock file in " + folder.path() +
                ": permission denied; other programs will not see that the line is in use.\n",
            run.errors());
  char sent[8] = {};
  const harness::Deadline deadline(seconds(5));
  ssize_t got = -1;
  // The master is nonblocking, so reads are retried each millisecond until bytes arrive or five
  // seconds pass.
  while (got <= 0 && !deadline.passed()) {
    got = ::read(pty.master.get(), sent, sizeof sent);
    if (got <= 0) ::usleep(1000);
  }
  // got is clamped to 0 when no read succeeded, so the string is never built with a length of -1.
  EXPECT_EQ("x", std::string(sent, got > 0 ? static_cast<size_t>(got) : 0));
}

// The test holds /dev/null open as the same user the run uses (asNormalUser is false). The run
// must report the device as not serial and never claim it is in use.
TEST(LockE2eTest, DevNullAsTheDeviceIsNotASerialDevice) {
  harness::TempDir out;
  LockFolder folder(0777);
  // Another process of the same user holds it, as a shell does.
  const UniqueFd held(::open("/dev/null", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(held.valid());
  LockRunSetup setup = sendOnce("/dev/null", folder.path(), out.path());
  setup.asNormalUser = false;
  LockRun run(setup);
  EXPECT_EQ(3, run.wait());
  EXPECT_NE(std::string::npos, run.errors().find("/dev/null: not a serial device\n"))
      << run.errors();
  EXPECT_EQ(std::string::npos, run.errors().find("in use")) << run.errors();
}

// Waits until `lock` names `pid`.
bool lockNames(const std::string& lock, pid_t pid, milliseconds timeout = seconds(20)) {
  // Polls readLockFile every millisecond until the file names exactly `pid`, or until the timeout
  // passes.
  const harness::Deadline deadline(timeout);
  while (!deadline.passed()) {
    const LockFileRead read = readLockFile(lock);
    if (read.state == LockFileState::kNamesPid && read.pid == pid) return true;
    ::usleep(1000);
  }
  return false;
}

// The files in `folder` (lock files and any temporary of ours).
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Each signal is sent only once the lock names the run. Exit 128 + signal shows that signal ended
// it, and an empty folder shows the lock and any temporary file were removed.
TEST(LockE2eTest, EveryFatalSignalOfAScriptedRunRemovesItsLockFile) {
  const OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  harness::TempDir out;
  LockFolder folder(0777);
  const std::string lock = folder.file(lockNameOf(pty.device));
  for (const int signal : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGUSR1}) {
    SCOPED_TRACE(::strsignal(signal));
    // Expecting text the line never sends, with a 30-second timeout, keeps the run holding the
    // line until the signal comes.
    LockRun run({{pty.device, "9600", "--expect", "never sent", "--timeout", "30"},
                 folder.path(),
                 out.path()});
    ASSERT_TRUE(lockNames(lock, run.pid())) << run.errors();
    ASSERT_EQ(0, ::kill(run.pid(), signal));
    EXPECT_EQ(128 + signal, run.wait());
    EXPECT_EQ(std::vector<std::string>{}, filesIn(folder.path()));
  }
}

// An interactive session started through a login shell. handle_sigbus=0 is appended to any
// existing ASAN_OPTIONS so a sanitizer build leaves SIGBUS to mvexterm.
TEST(LockE2eTest, SigbusAtTheTerminalRemovesTheLockFile) {
  LockFolder folder(0777);
  harness::SessionOptions options;
  const char* asan = ::getenv("ASAN_OPTIONS");
  options.env = {{"MVEXTERM_LOCK_DIR", folder.path()},
                 {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":handle_sigbus=0"}};
  FaultSession session({"9600", "2"}, Starter::kLoginShell, options);
  ASSERT_TRUE(session.go()) << session.screen->screen();
  char node[PATH_MAX];
  // Resolves the device path to the node the lock name is made from.
  ASSERT_NE(nullptr, ::realpath(session.board.devicePath().c_str(), node));
  const std::string lock = folder.file(lockFileName(node));
  ASSERT_TRUE(lockNames(lock, session.externPid()));
  ASSERT_EQ(0, ::kill(session.externPid(), SIGBUS));
  // The shell reports the exit as 128 + SIGBUS, which gives "ended 135" where SIGBUS is 7.
  ASSERT_TRUE(session.screen->waitForText("ended " + std::to_string(128 + SIGBUS)))
      << session.screen->screen();
  EXPECT_EQ(std::vector<std::string>{}, filesIn(folder.path()));
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

// Each of the 100 pairs starts from a lock naming a reaped pid. The gate releases both runs at
// once, so both find the stale lock and race to replace it.
TEST(LockE2eTest, TwoStartsOverAStaleLockLeaveTheOneWithTheLineHoldingItsLockFile) {
  const OpenPty pty = openSharedPty();
  ASSERT_TRUE(pty.ok());
  harness::TempDir out;
  LockFolder folder(0777);
  const std::string lock = folder.file(lockNameOf(pty.device));
  const pid_t gone = gonePid();
  constexpr int kPairs = 100;
  int bothRan = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    ASSERT_TRUE(harness::writeFile(lock, lockFileText(gone)));
    StartGate gate;
    const auto setup = [&](const char* tag) {
      LockRunSetup s{{pty.device, "9600", "--expect", "never sent", "--timeout", "30"},
                     folder.path(),
                     out.path(),
                     tag};
      s.gate = &gate;
      s.asNormalUser = false;  // whoever runs it: one start less for each run
      return s;
    };
    LockRun one(setup("one"));
    LockRun two(setup("two"));
    gate.open();
    // The one that did not get the line ends; the other waits for what never comes.
    const harness::Deadline deadline(seconds(20));
    while (!one.ended() && !two.ended() && !deadline.passed()) ::usleep(500);
    ASSERT_TRUE(one.ended() || two.ended()) << "neither ended\n" << one.errors() << two.errors();
    // The first to end lost the line; the other must still be waiting on text that never comes.
    LockRun& loser = one.ended() ? one : two;
    LockRun& winner = one.ended() ? two : one;
    const pid_t winnerPid = winner.pid();
    ::usleep(5000);  // a moment for a winner that would end too
    if (winner.ended()) ++bothRan;
    ASSERT_FALSE(winner.ended()) << "both ended:\n" << one.errors() << two.errors();
    const LockFileRead held = readLockFile(lock);
    EXPECT_EQ(LockFileState::kNamesPid, held.state);
    EXPECT_EQ(winnerPid, held.pid) << "the line's holder has no lock file naming it\n"
                                   << loser.errors();
    EXPECT_EQ(3, loser.wait());
    // SIGTERM ends the winner, and the folder must then be empty before the next pair starts.
    ASSERT_EQ(0, ::kill(winnerPid, SIGTERM));
    EXPECT_EQ(128 + SIGTERM, winner.wait()) << winner.errors();
    EXPECT_EQ(std::vector<std::string>{}, filesIn(folder.path()));
  }
  EXPECT_EQ(0, bothRan);
}

}  // namespace
}  // namespace mvex::faults
