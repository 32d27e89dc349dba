// Runs the real mvexboard program and talks to it through its pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/scratch_dir.h"
#include "io/unique_fd.h"
#include "io/write_all.h"

// Passed to posix_spawn so the board inherits this test's environment.
extern char** environ;

namespace mvex {
namespace {

using Clock = std::chrono::steady_clock;
// Default for readUntil, which then uses it both as the overall limit and as the allowed silent
// gap, and the limit for awaitExit.
constexpr std::chrono::seconds kPatience{10};

// Ends with the prompt "> ", which is what each readUntil call for a greeting stops on.
constexpr char kGreeting[] =
    "\r\n"
    "MORVEX resident menu\r\n"
    "L  upload (just send the hex text)\r\n"
    "Y  dump memory\r\n"
    "> ";

// Waits until `fd` is readable or the deadline passes; false at the deadline.
bool awaitReadable(int fd, Clock::time_point deadline) {
  // The remaining time is recomputed on each pass, so an EINTR retry never stretches the wait past
  // the deadline.
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Truncation to milliseconds means that under 1 ms left counts as none, so poll is never
    // called with a zero timeout.
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int result = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (result > 0) return true;
    // A poll timeout (0) loops back, and the recomputed time left then decides whether to give up.
    if (result < 0 && errno != EINTR) return false;
  }
}

// Reads from `fd` until `received` ends with `end`, `patience` has passed, or no byte came for
// `quiet`.
std::string readUntil(int fd, const std::string& end, Clock::duration patience = kPatience,
                      Clock::duration quiet = kPatience) {
  const auto deadline = Clock::now() + patience;
  std::string received;
  // Stops once the last end.size() bytes equal `end`; with end "> " and received "...\r\n> ", the
  // final two bytes match.
  while (received.size() < end.size() ||
         received.compare(received.size() - end.size(), end.size(), end) != 0) {
    // Waits until whichever comes first, the overall deadline or `quiet` from now; with the
    // default quiet equal to patience, only the deadline matters.
    if (!awaitReadable(fd, std::min(deadline, Clock::now() + quiet))) break;
    char buffer[4096];
    // A chunk that carries bytes past `end` leaves the suffix unmatched, so the read then runs on
    // until quiet or patience ends.
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) received.append(buffer, static_cast<std::size_t>(count));
    // EOF or a hard error ends the read; EAGAIN, from the nonblocking line, and EINTR go back to
    // waiting.
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  return received;
}

// The board program, started with some options; stopped with SIGTERM if still running at the end.
class BoardProcess {
 public:
  // The board's stdout becomes the pipe's write end and its stdin /dev/null; O_CLOEXEC keeps the
  // original pipe descriptors out of the child, while the dup2'd stdout survives exec. If pipe2
  // fails, pid_ stays -1 and output_ stays empty.
  explicit BoardProcess(std::vector<std::string> options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    std::vector<std::string> arguments{MVEX_BOARD_PROGRAM};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // data() yields mutable char pointers into strings that `arguments` keeps alive until
    // posix_spawn returns; argv must end with nullptr.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // On failure pid_ goes back to -1, so the destructor neither kills nor waits.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's copy of the write end lets reads on output_ see EOF once the board
    // exits, instead of waiting out the timeout.
    writeEnd.reset();
    output_ = std::move(readEnd);
  }
  // Kills and reaps the child so no zombie remains; skipped once awaitExit has already reaped it.
  ~BoardProcess() {
    if (pid_ > 0) {
      (void)::kill(pid_, SIGKILL);
      (void)::waitpid(pid_, nullptr, 0);
    }
  }

  // The first line the board printed: the path of its line.
  std::string linePath() {
    // On timeout or EOF with nothing read, the empty string is returned unchanged.
    const std::string line = readUntil(output_.get(), "\n");
    return line.empty() ? line : line.substr(0, line.size() - 1);
  }

  void signal(int number) const { (void)::kill(pid_, number); }

  // Waits for the board to end; its wait status, or -1 if it is still running at the deadline.
  int awaitExit() {
    // Polls every 10 ms with WNOHANG rather than blocking, so a board that never exits costs at
    // most kPatience.
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Marks the child as reaped so the destructor leaves the pid alone.
        pid_ = -1;
        return status;
      }
      (void)::poll(nullptr, 0, 10);
    }
    return -1;
  }

 private:
  // -1 whenever there is no child left to kill or wait for.
  pid_t pid_ = -1;
  // Read end of the board's stdout, from which linePath reads.
  UniqueFd output_;
};

// Opens the board's line the way a terminal would: raw, so that bytes pass unchanged.
UniqueFd openLine(const std::string& path, speed_t rate = B9600) {
  // O_NOCTTY keeps the pty from becoming this process's controlling terminal; O_NONBLOCK matches
  // readUntil, which waits with poll before each read.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  termios settings{};
  // If open or tcgetattr fails, the descriptor is returned without raw settings.
  if (fd.valid() && ::tcgetattr(fd.get(), &settings) == 0) {
    ::cfmakeraw(&settings);
    (void)::cfsetspeed(&settings, rate);
    (void)::tcsetattr(fd.get(), TCSANOW, &settings);
  }
  return fd;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(MvexboardTest, GreetsThenStoresAnUploadAndDumpsItBack) {
  ScratchDir dir;
  const std::string logPath = dir.path() + "/received.log";
  BoardProcess board({"--log", logPath});
  const std::string path = board.linePath();
  // rfind(prefix, 0) returns 0 only when the path starts with "/dev/pts/".
  ASSERT_EQ(0u, path.rfind("/dev/pts/", 0)) << path;
  UniqueFd line = openLine(path);
  ASSERT_TRUE(line.valid());
  EXPECT_EQ(kGreeting, readUntil(line.get(), "> "));

  // Each hex line ends in a bare carriage return, echoed as "\r\n"; the two lines carry 3 + 1 = 4
  // bytes, hence "Loaded 4 bytes".
  const std::string upload = "0000: 01 02 03\r0010: aa\rEND\r";
  ASSERT_TRUE(writeAll(line.get(), upload));
  EXPECT_EQ("0000: 01 02 03\r\n0010: aa\r\nEND\r\nLoaded 4 bytes\r\n> ",
            readUntil(line.get(), "> "));
  ASSERT_TRUE(writeAll(line.get(), "Y"));
  // The first dump row covers 16 addresses from 0000, so the unloaded 0003 to 000F show 00; the
  // row at 0010 holds only its one stored byte.
  EXPECT_EQ(
      "Y\r\n"
      "0000: 01 02 03 00 00 00 00 00 00 00 00 00 00 00 00 00\r\n"
      "0010: AA\r\n"
      "> ",
      readUntil(line.get(), "> "));

  // Every received byte, in order, one line each: microseconds, a space, two hex digits.
  std::istringstream log(readFile(logPath));
  std::string received;
  long long previous = -1;
  long long micros = 0;
  std::string hex;
  // Extraction stops at the end of the log or at the first line that does not parse.
  while (log >> micros >> hex) {
    ASSERT_EQ(2u, hex.size()) << hex;
    // Timestamps may repeat but never decrease; previous starts at -1, so a first timestamp of 0
    // passes.
    EXPECT_GE(micros, previous);
    previous = micros;
    received += static_cast<char>(std::stoi(hex, nullptr, 16));
  }
  // The log must hold exactly what the test sent: the upload and then "Y", none of the board's own
  // output.
  EXPECT_EQ(upload + "Y", received);
}

TEST(MvexboardTest, FixedListingAnswersTheDump) {
  BoardProcess board({"--listing", "18", "--quiet"});
  UniqueFd line = openLine(board.linePath());
  ASSERT_TRUE(line.valid());
  ASSERT_TRUE(writeAll(line.get(), "Y"));
  EXPECT_EQ(
      "Y\r\n"
      "0000: 0B 30 55 7A 9F C4 E9 0E 33 58 7D A2 C7 EC 11 36\r\n"
      "0010: 5B 80\r\n"
      "> ",
      readUntil(line.get(), "> "));
}

TEST(MvexboardTest, GreetsAgainOnResetByteAndOnSignal) {
  BoardProcess board({});
  UniqueFd line = openLine(board.linePath());
  ASSERT_TRUE(line.valid());
  ASSERT_EQ(kGreeting, readUntil(line.get(), "> "));
  // The byte and the signal must each bring back the full greeting.
  ASSERT_TRUE(writeAll(line.get(), "\x12"));
  EXPECT_EQ(kGreeting, readUntil(line.get(), "> "));
  board.signal(SIGUSR1);
  EXPECT_EQ(kGreeting, readUntil(line.get(), "> "));
}

TEST(MvexboardTest, GreetsAgainWhenTheLineIsOpenedAgain) {
  BoardProcess board({});
  const std::string path = board.linePath();
  UniqueFd line = openLine(path);
  ASSERT_TRUE(line.valid());
  ASSERT_EQ(kGreeting, readUntil(line.get(), "> "));
  // A close that is followed at once by the next open leaves no trace the board could see, so
  // the line stays closed a little longer with every attempt.
  std::string greeting;
  // Pauses of 50, 100, 200, 400, 800 and 1600 ms give at most six attempts, ending at the first
  // full greeting.
  for (int pauseMs = 50; greeting != kGreeting && pauseMs <= 1600; pauseMs *= 2) {
    line.reset();
    (void)::poll(nullptr, 0, pauseMs);
    line = openLine(path);
    ASSERT_TRUE(line.valid());
    // A 2 s limit per attempt keeps the whole loop to roughly six times that plus the pauses.
    greeting = readUntil(line.get(), "> ", std::chrono::milliseconds(2000));
  }
  EXPECT_EQ(kGreeting, greeting);
}

TEST(MvexboardTest, EchoesNoFasterThanTheLinesRate) {
  const struct {
    std::vector<std::string> options;
    bool paced;
  } kCases[] = {{{"--quiet"}, true}, {{"--quiet", "--instant"}, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.paced);
    BoardProcess board(c.options);
    UniqueFd line = openLine(board.linePath(), B9600);
    ASSERT_TRUE(line.valid());
    const std::string bytes(96, 'a');  // 100 ms of the line at 9600 baud
    const auto start = Clock::now();
    writeAll(line.get(), bytes);
    EXPECT_EQ(bytes, readUntil(line.get(), bytes));
    // The 90 ms threshold sits 10 ms under the line time; paced boards must reach it, while
    // --instant must echo sooner.
    EXPECT_EQ(c.paced, Clock::now() - start >= std::chrono::milliseconds(90));
  }
}

TEST(MvexboardTest, TheLoaderLosesWhatComesFasterThanItTakesUnlessHeldBackOrInstant) {
  std::string upload;
  // 32 lines of 16 bytes make 512 bytes, which is the count checked below; addresses run from 0000
  // to 01F0.
  for (int line = 0; line < 32; ++line) {
    char address[8];
    // "01F0:" is five characters, so with its terminator it fits in the 8-byte buffer.
    std::snprintf(address, sizeof address, "%04X:", line * 16);
    upload += std::string(address) + " 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r";
  }
  upload += "END\r";
  const struct {
    std::vector<std::string> options;
    bool stored;
  } kCases[] = {{{}, false}, {{"--xon-xoff"}, true}, {{"--instant"}, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    std::vector<std::string> options{"--quiet"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    BoardProcess board(options);
    // At 115200 baud the bytes arrive far faster than at the default 9600.
    UniqueFd line = openLine(board.linePath(), B115200);
    ASSERT_TRUE(line.valid());
    writeAll(line.get(), upload);
    // The board echoes every byte its loader takes: a second without one, and it took all it
    // will, so a lossy load ends there rather than at the deadline.
    const std::string answer = readUntil(line.get(), "Loaded 512 bytes\r\n> ",
                                         std::chrono::seconds(10), std::chrono::seconds(1));
    EXPECT_EQ(c.stored, answer.find("Loaded 512 bytes") != std::string::npos) << answer;
  }
}

TEST(MvexboardTest, PausesTheOtherSideWithXoffAndResumesWithXon) {
  BoardProcess board({"--instant", "--quiet", "--xoff-every", "3", "--xoff-ms", "200"});
  UniqueFd line = openLine(board.linePath());
  ASSERT_TRUE(line.valid());
  const auto start = Clock::now();
  ASSERT_TRUE(writeAll(line.get(), "abc"));
  // The echo of "abc" must be followed at once by XOFF (0x13), and XON (0x11) must come later on
  // its own.
  EXPECT_EQ("abc\x13", readUntil(line.get(), "\x13"));
  EXPECT_EQ("\x11", readUntil(line.get(), "\x11"));
  // A generous lower bound only: the XON must not come with the XOFF.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(MvexboardTest, ExitOnCloseEndsTheBoardWhenTheLineIsClosed) {
  BoardProcess board({"--quiet", "--exit-on-close"});
  UniqueFd line = openLine(board.linePath());
  ASSERT_TRUE(line.valid());
  // A bare carriage return yields only a fresh prompt, showing the board is reading before the
  // line is closed.
  ASSERT_TRUE(writeAll(line.get(), "\r"));
  ASSERT_EQ("\r\n> ", readUntil(line.get(), "> "));
  line.reset();
  const int status = board.awaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(MvexboardTest, StopsCleanlyOnSigtermAndRemovesItsLink) {
  ScratchDir dir;
  const std::string linkPath = dir.path() + "/board";
  BoardProcess board({"--link", linkPath});
  const std::string path = board.linePath();
  // readlink does not add a terminator; the zeroed buffer and the size minus one keep target
  // terminated.
  char target[256] = {};
  ASSERT_GT(::readlink(linkPath.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(path, target);
  board.signal(SIGTERM);
  const int status = board.awaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  // A failing access shows the link was removed before exit.
  EXPECT_NE(0, ::access(linkPath.c_str(), F_OK));
}

TEST(MvexboardTest, UnplugsOnSigusr2AndComesBackOnANewLineBehindTheSameLink) {
  ScratchDir dir;
  const std::string linkPath = dir.path() + "/board";
  // Unplugged for a minute unless a second SIGUSR2 plugs it in again, so the test decides.
  BoardProcess board({"--link", linkPath, "--unplugged-ms", "60000"});
  const std::string first = board.linePath();
  UniqueFd line = openLine(linkPath);
  ASSERT_TRUE(line.valid());
  ASSERT_EQ(kGreeting, readUntil(line.get(), "> "));

  board.signal(SIGUSR2);
  // Waiting for POLLIN also wakes on hangup; revents must then show POLLHUP or POLLERR, not merely
  // data.
  pollfd entry{line.get(), POLLIN, 0};
  ASSERT_EQ(1, ::poll(&entry, 1, 10000));
  EXPECT_NE(0, entry.revents & (POLLHUP | POLLERR)) << "the line did not hang up";
  const auto deadline = Clock::now() + kPatience;
  // Polls every 5 ms for up to kPatience until the link is gone, as its removal may trail the
  // hangup.
  while (::access(linkPath.c_str(), F_OK) == 0 && Clock::now() < deadline) {
    (void)::poll(nullptr, 0, 5);
  }
  EXPECT_NE(0, ::access(linkPath.c_str(), F_OK)) << "the link is still there";

  board.signal(SIGUSR2);
  // The board announces the new line by printing its path as the next line on stdout.
  const std::string second = board.linePath();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  char target[256] = {};
  ASSERT_GT(::readlink(linkPath.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(second, target);
  UniqueFd again = openLine(linkPath);
  ASSERT_TRUE(again.valid());
  EXPECT_EQ(kGreeting, readUntil(again.get(), "> "));
}

}  // namespace
}  // namespace mvex
