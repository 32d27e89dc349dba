// Which device is which, and who else has it: the listing, lock files other programs honour, a
// device another program holds, and a pseudo-terminal that must not be opened again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/scratch_dir.h"
#include "io/unique_fd.h"
#include "tests/app/app_session.h"
#include "tests/harness/board_line.h"

namespace mvex::apptest {
namespace {

// mvexterm names a lock holder by its program name, which /proc/self/comm gives with a trailing
// newline. The newline is stripped so the name can go straight into the expected "in use by" line.
std::string ownProgramName() {
  std::string name = readWholeFile("/proc/self/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The lock file is named after the pseudo-terminal's number, so /dev/pts/7 gives LCK..pts_7.
// `device` is taken to begin with /dev/pts/, and that prefix's length is cut off.
std::string lockName(const std::string& device) {
  return "LCK..pts_" + device.substr(std::string("/dev/pts/").size());
}

// The process id is right-aligned in ten columns and ended by a newline, so pid 4321 gives six
// spaces, 4321 and a newline. The tests write lock files this way and expect mvexterm's own lock
// file to read the same. Sixteen bytes hold the ten columns, the newline and the terminating NUL.
std::string pidText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// Only the four flag words, the control characters and the two speeds are compared, so no other
// member of termios decides whether a line counts as untouched.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A process that has `device` open and holds nothing else of ours (not the line's master).
pid_t holdOpen(const std::string& device) {
  // The child closes every descriptor from 3 to 1023 before the open, so the test's own
  // pseudo-terminal sides do not live on in it. O_NOCTTY keeps the device from becoming the
  // child's controlling terminal. The held descriptor has no close-on-exec flag, so it stays open
  // across the exec of sleep. The new program name then tells the test that the open is done.
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 3; fd < 1024; ++fd) (void)::close(fd);
    const int held = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    if (held < 0) ::_exit(1);
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(1);
  }
  return pid;
}

void endProcess(pid_t pid) {
  // A pid of zero or less means the fork failed or there is nothing to end. kill would then signal
  // the whole process group, or every process the test may signal, so it is skipped.
  if (pid <= 0) return;
  (void)::kill(pid, SIGKILL);
  (void)::waitpid(pid, nullptr, 0);
}

// A process id that no process has now: a child that has ended and been reaped.
pid_t goneProcess() {
  // The child ends at once and waitpid reaps it, so the returned id names no process; the
  // stale-lock test writes it into a lock file.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  (void)::waitpid(pid, nullptr, 0);
  return pid;
}

// Extra options such as --share go before the device, which is followed by the baud rate and the
// delay. MVEXTERM_LOCK_DIR points mvexterm at the test's scratch folder, where the test itself
// writes, reads and checks the lock files.
harness::SessionOptions optionsFor(const std::string& device, const std::string& lockFolder,
                                   std::vector<std::string> extra = {}) {
  harness::SessionOptions options;
  options.argv = {MVEX_EXTERM_PATH};
  options.argv.insert(options.argv.end(), extra.begin(), extra.end());
  options.argv.insert(options.argv.end(), {device, "9600", "2"});
  options.env = {{"MVEXTERM_LOCK_DIR", lockFolder}};
  return options;
}

bool lineOpen(harness::ScreenSession& screen, harness::BoardLine& board) {
  // mvexterm sets output XON/XOFF on the line once its open is done, so IXON in the board's view
  // of the settings shows that the port is open and configured.
  return screen.waitFor([&] { return (board.lineSettings().c_iflag & IXON) != 0; });
}

struct OpenPty {
  UniqueFd master;
  UniqueFd slave;
};

int ptsNumber(const std::string& name) {
  // /dev/pts/12 gives 12: atoi reads the digits after the fixed prefix.
  return std::atoi(name.c_str() + std::string("/dev/pts/").size());
}

// Opens pseudo-terminals until one is named `device`, for up to 20 seconds. The lowest free
// number is given out first: those below it are kept meanwhile; one above it means that another
// program (a test running beside this one) holds the number for now, and it is asked again.
std::optional<OpenPty> openPtyNamed(const std::string& device) {
  const int wanted = ptsNumber(device);
  // Descriptors of lower-numbered terminals are held here until the function returns, so the
  // kernel cannot give those numbers out again and each openpty moves up toward `wanted`. They are
  // closed when the vector goes out of scope.
  std::vector<UniqueFd> below;
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUpAt) {
    int m = -1;
    int s = -1;
    char name[64];
    // A failure of openpty itself ends the search at once instead of looping until the deadline.
    if (::openpty(&m, &s, name, nullptr, nullptr) != 0) return std::nullopt;
    // Both sides are marked close-on-exec so that no program started later, mvexterm included,
    // inherits the stranger's terminal.
    OpenPty opened{UniqueFd(m), UniqueFd(s)};
    (void)::fcntl(m, F_SETFD, FD_CLOEXEC);
    (void)::fcntl(s, F_SETFD, FD_CLOEXEC);
    const int number = ptsNumber(name);
    if (number == wanted) return opened;
    if (number < wanted) {
      below.push_back(std::move(opened.master));
      below.push_back(std::move(opened.slave));
    } else {
      // A number above the wanted one is closed when `opened` goes out of scope at the end of this
      // pass. The short sleep gives its other holder time before the next try.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return std::nullopt;
}

TEST(BoardsE2eTest, ListNamesNoPseudoTerminalAndLeavesEveryLineAsItWas) {
  harness::BoardLine board;
  ASSERT_TRUE(board.ok());
  const termios before = board.lineSettings();
  harness::SessionOptions options;
  options.argv = {MVEX_EXTERM_PATH, "--list"};
  harness::ScreenSession screen(options);
  const int status = screen.waitExit();
  ASSERT_TRUE(WIFEXITED(status)) << screen.output();
  EXPECT_EQ(0, WEXITSTATUS(status));
  const std::string output = screen.output();
  // No pseudo-terminal, the board's line included, may appear in the listing.
  EXPECT_EQ(std::string::npos, output.find("/dev/pts/")) << output;
  EXPECT_FALSE(output.empty());
  // Every line names a device node, or says that there is none.
  for (size_t start = 0; start < output.size();) {
    // The output is split on CR LF. When it ends with CR LF, start reaches the size and the loop
    // stops without checking an empty last line.
    const size_t end = output.find("\r\n", start);
    const std::string line = output.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("/dev/") || line == "No serial device found.") << line;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  // The board line's settings, taken before mvexterm ran, must still match, and nothing may have
  // been written to the line.
  EXPECT_TRUE(sameSettings(before, board.lineSettings())) << "the listing touched a line";
  board.pump();
  EXPECT_EQ("", board.received());
}

TEST(BoardsE2eTest, APseudoTerminalNamedDirectlyIsNotOpenedAgainUnderItsNumber) {
  ScratchDir locks;
  // The board is held by pointer so that reset can close both of its sides later and free its
  // pseudo-terminal number.
  auto board = std::make_unique<harness::BoardLine>();
  ASSERT_TRUE(board->ok());
  const std::string device = board->devicePath();
  harness::ScreenSession screen(optionsFor(device, locks.path()));
  ASSERT_TRUE(screen.waitForText("Press Esc")) << screen.screen();
  ASSERT_TRUE(lineOpen(screen, *board));
  // Closing the board's side makes mvexterm see the line as lost.
  board->closeBoardSide();
  // The line may be wider than the screen: it is looked for in what was written.
  const std::string lost =
      "Line lost: " + device + ". A pseudo-terminal does not come back; Esc and Quit to leave.";
  ASSERT_TRUE(screen.waitFor([&] { return screen.output().find(lost) != std::string::npos; }))
      << screen.screen();
  // mvexterm has closed the line once its lock file is gone; the number is free once the
  // board's sides are closed too.
  const std::string lockFile = locks.file(lockName(device));
  ASSERT_TRUE(screen.waitFor([&] { return !std::filesystem::exists(lockFile); }));
  board.reset();
  // A stranger's terminal gets the same number.
  std::optional<OpenPty> stranger = openPtyNamed(device);
  ASSERT_TRUE(stranger) << "the number did not come round again";
  UniqueFd& master = stranger->master;
  UniqueFd& slave = stranger->slave;
  // The stranger's settings are taken before mvexterm has any chance to act on the terminal, and
  // are compared afterwards.
  termios strangers{};
  ASSERT_EQ(0, ::tcgetattr(slave.get(), &strangers));
  // The typed keys would reach the stranger's terminal if mvexterm had reopened the number. The
  // 2.5-second pump gives it time to act before anything is checked.
  screen.type("abc");
  screen.pump(milliseconds(2500));
  termios after{};
  ASSERT_EQ(0, ::tcgetattr(slave.get(), &after));
  EXPECT_TRUE(sameSettings(strangers, after)) << "the stranger's terminal was set";
  (void)::fcntl(master.get(), F_SETFL, O_NONBLOCK);
  // With O_NONBLOCK set, read returns -1 when nothing is waiting, so any byte sent there would
  // show as a return of 1.
  char byte = 0;
  EXPECT_EQ(-1, ::read(master.get(), &byte, 1)) << "the stranger's terminal got a byte";
  EXPECT_EQ(std::string::npos, screen.output().find("Line back:")) << screen.screen();
  EXPECT_EQ(0, quitThroughMenu(screen)) << screen.screen();
}

TEST(BoardsE2eTest, ALiveLockFileIsHonouredAndAStaleOneReplaced) {
  ScratchDir locks;
  harness::BoardLine board;
  ASSERT_TRUE(board.ok());
  const std::string device = board.devicePath();
  const std::string lockFile = locks.file(lockName(device));
  {
    SCOPED_TRACE("live");
    // This test process is alive, so a lock holding its pid is live. mvexterm must refuse the
    // device and name this program and pid.
    ASSERT_TRUE(writeWholeFile(lockFile, pidText(::getpid())));
    harness::ScreenSession screen(optionsFor(device, locks.path()));
    ASSERT_TRUE(screen.waitForText("Can't open serial port. Press any key...")) << screen.screen();
    // Row 6 of the screen holds the reason below the refusal.
    EXPECT_EQ(
        device + ": in use by " + ownProgramName() + " (pid " + std::to_string(::getpid()) + ")",
        screen.row(6));
    // A live lock is left exactly as it was.
    EXPECT_EQ(pidText(::getpid()), readWholeFile(lockFile));
    EXPECT_FALSE((board.lineSettings().c_iflag & IXON) != 0) << "the line was set";
    screen.type("x");
    // Any key after the refusal ends mvexterm, here with exit status 3.
    EXPECT_EQ(3, WEXITSTATUS(screen.waitExit()));
  }
  {
    SCOPED_TRACE("stale");
    // The reaped child's pid names no process, so the lock is stale: mvexterm must remove it,
    // report it and take the device.
    const pid_t gone = goneProcess();
    ASSERT_TRUE(writeWholeFile(lockFile, pidText(gone)));
    harness::ScreenSession screen(optionsFor(device, locks.path()));
    ASSERT_TRUE(screen.waitForText("Press Esc")) << screen.screen();
    ASSERT_TRUE(lineOpen(screen, board)) << screen.screen();
    ASSERT_TRUE(screen.waitForText("Connected: ")) << screen.screen();
    EXPECT_EQ("Removed a stale lock: " + lockFile + " (pid " + std::to_string(gone) + " is gone)",
              screen.row(6));
    // The lock then holds mvexterm's own pid in the same ten-column form, and it is gone after
    // Quit.
    EXPECT_EQ(pidText(screen.pid()), readWholeFile(lockFile));
    EXPECT_EQ(0, quitThroughMenu(screen)) << screen.screen();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
  }
}

TEST(BoardsE2eTest, ADeviceHeldOpenWithoutALockIsLeftAloneUnlessShared) {
  ScratchDir locks;
  harness::BoardLine board;
  ASSERT_TRUE(board.ok());
  const std::string device = board.devicePath();
  const pid_t holder = holdOpen(device);
  ASSERT_GT(holder, 0);
  // The holder has the device open once its program is sleep.
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  // The child opens the device before its exec, so once comm reads sleep the device is held. The
  // loop fails the test after ten seconds.
  while (readWholeFile("/proc/" + std::to_string(holder) + "/comm") != "sleep\n") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the holder did not start";
    std::this_thread::sleep_for(milliseconds(10));
  }
  {
    harness::ScreenSession screen(optionsFor(device, locks.path()));
    ASSERT_TRUE(screen.waitForText("Can't open serial port. Press any key...")) << screen.screen();
    EXPECT_EQ(device + ": in use by sleep (pid " + std::to_string(holder) + "), without a lock",
              screen.row(6));
    EXPECT_FALSE((board.lineSettings().c_iflag & IXON) != 0) << "the line was set";
    screen.type("x");
    EXPECT_EQ(3, WEXITSTATUS(screen.waitExit()));
  }
  {
    // With --share, mvexterm opens and configures the device while the holder still has it open.
    harness::ScreenSession screen(optionsFor(device, locks.path(), {"--share"}));
    ASSERT_TRUE(screen.waitForText("Press Esc")) << screen.screen();
    ASSERT_TRUE(lineOpen(screen, board)) << screen.screen();
    EXPECT_EQ(0, quitThroughMenu(screen)) << screen.screen();
  }
  // The holder is killed and reaped; otherwise it would stay for its full 60 seconds.
  endProcess(holder);
}

TEST(BoardsE2eTest, TheLockFileIsGoneAfterQuitAfterSigtermAndAfterALostLine) {
  // Each way runs with a fresh lock folder, board and session, so a lock left behind by one way
  // cannot mask another.
  for (const char* way : {"Quit", "SIGTERM", "lost line"}) {
    SCOPED_TRACE(way);
    ScratchDir locks;
    harness::BoardLine board;
    ASSERT_TRUE(board.ok());
    const std::string lockFile = locks.file(lockName(board.devicePath()));
    harness::ScreenSession screen(optionsFor(board.devicePath(), locks.path()));
    ASSERT_TRUE(screen.waitForText("Press Esc")) << screen.screen();
    ASSERT_TRUE(lineOpen(screen, board)) << screen.screen();
    // Before each way the lock file holds mvexterm's pid, so its later absence shows that this way
    // removed it.
    EXPECT_EQ(pidText(screen.pid()), readWholeFile(lockFile));
    const std::string w = way;
    if (w == "Quit") {
      EXPECT_EQ(0, quitThroughMenu(screen)) << screen.screen();
    } else if (w == "SIGTERM") {
      ASSERT_EQ(0, ::kill(screen.pid(), SIGTERM));
      const int status = screen.waitExit();
      // The lock must still be removed, although the status shows mvexterm ended by SIGTERM itself
      // rather than by a normal exit.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      board.closeBoardSide();
      ASSERT_TRUE(screen.waitForText("Line lost: ")) << screen.screen();
    }
    // On failure the message shows what the lock file still holds.
    EXPECT_TRUE(screen.waitFor([&] { return !std::filesystem::exists(lockFile); }))
        << readWholeFile(lockFile);
  }
}

TEST(BoardsE2eTest, ADeviceBackButLockedIsTriedEverySecondUntilItIsFree) {
  ScratchDir locks;
  ScratchDir links;
  // mvexterm is given a symlink, so the same name can be pointed at a new pseudo-terminal after
  // the first one goes.
  const std::string link = links.file("board");
  auto board = std::make_unique<harness::BoardLine>();
  ASSERT_TRUE(board->ok());
  ASSERT_EQ(0, ::symlink(board->devicePath().c_str(), link.c_str()));
  harness::ScreenSession screen(optionsFor(link, locks.path()));
  ASSERT_TRUE(screen.waitForText("Press Esc")) << screen.screen();
  ASSERT_TRUE(lineOpen(screen, *board));
  board->closeBoardSide();
  // Removing the link makes the name vanish, so mvexterm reports that it is waiting for the line
  // to come back.
  ASSERT_EQ(0, ::unlink(link.c_str()));
  ASSERT_TRUE(screen.waitForText("Line lost: " + link + ". Waiting for it to come back..."))
      << screen.screen();
  // Back, but another program has locked it.
  auto fresh = std::make_unique<harness::BoardLine>();
  ASSERT_TRUE(fresh->ok());
  // The lock is named after the new terminal's number, not the link, so mvexterm has to follow the
  // link to find which lock to honour.
  const std::string lockFile = locks.file(lockName(fresh->devicePath()));
  ASSERT_TRUE(writeWholeFile(lockFile, pidText(::getpid())));
  // Assigning `fresh` to `board` closes the old board. The link is made only after the lock
  // exists, so mvexterm's first try already finds the device locked.
  board = std::move(fresh);
  ASSERT_EQ(0, ::symlink(board->devicePath().c_str(), link.c_str()));
  const std::string inUse =
      link + ": in use by " + ownProgramName() + " (pid " + std::to_string(::getpid()) + ")";
  ASSERT_TRUE(screen.waitForText(inUse)) << screen.screen();
  screen.pump(milliseconds(2500));  // two or three more tries
  const std::string output = screen.output();
  // find equals rfind only when the in-use line appears at most once, so the repeated tries must
  // not repeat the message.
  EXPECT_EQ(output.find(inUse), output.rfind(inUse)) << "said more than once\n" << output;
  EXPECT_EQ(std::string::npos, output.find("Line back:")) << output;
  // Freeing the lock lets a later try succeed; five seconds leaves room for several of the
  // once-a-second tries.
  std::filesystem::remove(lockFile);
  ASSERT_TRUE(screen.waitForText("Line back: " + link + ".", seconds(5))) << screen.screen();
  ASSERT_TRUE(lineOpen(screen, *board));
  EXPECT_EQ(0, quitThroughMenu(screen)) << screen.screen();
}

}  // namespace
}  // namespace mvex::apptest
