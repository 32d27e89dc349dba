// Scripted sessions against what does not cooperate: a board that does not echo, a line,
// a dump file, a log or a standard output that stops taking bytes, signals in every state,
// and timeouts of any size. Each run ends, with a status that tells how it went.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "io/unique_fd.h"
#include "tests/app/script_support.h"
#include "tests/harness/board_line.h"
#include "tests/harness/file_text.h"
#include "tests/harness/temp_dir.h"

namespace mvex::apptest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// A pipe that holds one page, and more bytes than it and the program's output buffer hold
// (but fewer than the line holds on top, so that the board's side never waits long).
constexpr int kSmallPipe = 4096;
constexpr size_t kMoreThanHeld = 76 * 1024;

// The line is configured once its output flow control is on: only then may the board talk.
bool lineOpened(harness::BoardLine& board) {
  for (int i = 0; i < 200; ++i) {
    if ((board.lineSettings().c_iflag & IXON) != 0) return true;
    board.pump();
    ::usleep(10000);
  }
  return false;
}

void expectSettingsPutBack(const termios& found, const termios& left) {
  EXPECT_EQ(found.c_iflag, left.c_iflag);
  EXPECT_EQ(found.c_oflag, left.c_oflag);
  EXPECT_EQ(found.c_cflag, left.c_cflag);
  EXPECT_EQ(found.c_lflag, left.c_lflag);
}

// A hex file of `lines` lines, far more than a pseudo-terminal holds.
std::string bigHex(int lines) {
  std::string hex;
  for (int line = 0; line < lines; ++line) hex += "0000: 00 11 22 33 44 55 66 77\n";
  return hex;
}

// `size` bytes of hex text as a board lists its memory.
std::string listingText(size_t size) {
  std::string text;
  while (text.size() < size) text += "0000: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\r\n";
  return text;
}

TEST(ScriptLimitsE2eTest, AfterALoadOnlyAPromptThatCameLaterStartsTheDump) {
  // A board that does not echo: the prompt seen before the Load must not start the dump, and
  // the one it sends in answer must, even when it comes before the next step would be due.
  const struct {
    std::string name;
    std::string delay;
    bool answerAtOnce;
  } kCases[] = {{"answer later", "-2", false}, {"answer at once, paced upload", "40", true}};
  // A short file: at 40 ms a byte, the pace is what matters, not the length.
  const std::string hex = "0000: 4D 4F 52 56\r\n0004: 45 58\nEND\n";
  std::string sent;
  for (const char c : hex) {
    if (c != '\r') sent.push_back(c == '\n' ? '\r' : c);
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    harness::BoardLine board;
    harness::TempDir dir;
    ASSERT_TRUE(harness::writeFile(dir.file("prog.hex"), hex));
    HeadlessRun run(dir.path(), {board.devicePath(), "9600", c.delay, "--load", "prog.hex",
                                 "--dump", "back.hex"});
    ASSERT_TRUE(lineOpened(board));
    board.send("> ");
    ASSERT_TRUE(board.waitReceived(sent.size(), seconds(20))) << board.received();
    if (!c.answerAtOnce) {
      // The board is still answering the Load: nothing more may come from the program yet.
      EXPECT_FALSE(board.waitReceived(sent.size() + 1, milliseconds(400))) << board.received();
      EXPECT_EQ(sent, board.received());
    }
    board.send("Loaded 34 bytes\r\n> ");
    ASSERT_TRUE(board.waitReceivedText(sent + "Y")) << board.received();
    board.send("Y\r\n0000: 01 02\r\n>");
    ASSERT_EQ(0, run.wait()) << run.errors();
    EXPECT_EQ("0000: 01 02\r\nEND\n", harness::readFile(dir.file("back.hex")).value_or("missing"));
  }
}

TEST(ScriptLimitsE2eTest, ALoadTheLineStopsTakingEndsWithFour) {
  const struct {
    std::string name;
    bool xoff;  // the board holds XOFF but reads; else the board reads nothing at all
  } kCases[] = {{"server that does not read", false}, {"board holding XOFF", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    harness::BoardLine board;
    harness::TempDir dir;
    ASSERT_TRUE(harness::writeFile(dir.file("big.hex"), bigHex(8000)));
    HeadlessRun run(dir.path(),
                    {board.devicePath(), "9600", "-2", "--timeout", "0.5", "--load", "big.hex"});
    ASSERT_TRUE(lineOpened(board));
    board.send("> ");
    if (c.xoff) board.send("\x13");
    const Clock::time_point start = Clock::now();
    bool ended = false;
    while (!ended && Clock::now() - start < seconds(10)) {
      ended = run.endsWithin(milliseconds(50));
      if (c.xoff) board.pump();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(4, run.wait());
    EXPECT_NE(std::string::npos,
              run.errors().find("Timed out waiting for room on the line (--load big.hex).\n"))
        << run.errors();
  }
}

TEST(ScriptLimitsE2eTest, ADumpFileNobodyReadsEndsWithSeven) {
  harness::BoardLine board;
  harness::TempDir dir;
  const std::string fifo = dir.file("dump.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // A reader that is there but never reads.
  const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  HeadlessRun run(dir.path(), {board.devicePath(), "--timeout", "0.5", "--dump", "dump.fifo"});
  ASSERT_TRUE(lineOpened(board));
  board.send("> ");
  ASSERT_TRUE(board.waitReceivedText("Y"));
  board.send("Y\r\n" + listingText(200 * 1024) + ">");
  EXPECT_TRUE(run.endsWithin(seconds(10)));
  EXPECT_EQ(7, run.wait());
  EXPECT_NE(std::string::npos,
            run.errors().find("Timed out waiting for dump.fifo to take the rest of the dump.\n"))
      << run.errors();
  EXPECT_NE(std::string::npos, run.errors().find("Can't write the whole file.\n")) << run.errors();
}

// The two ends of a connected pair of UNIX stream sockets with small buffers, as a program
// started by a socket relay or a socket-activated service has for its standard output.
struct SocketPair {
  SocketPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    reader.reset(ends[0]);
    writer.reset(ends[1]);
    (void)::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &kSmallPipe, sizeof kSmallPipe);
    (void)::setsockopt(reader.get(), SOL_SOCKET, SO_RCVBUF, &kSmallPipe, sizeof kSmallPipe);
  }
  UniqueFd reader;
  UniqueFd writer;
};

TEST(ScriptLimitsE2eTest, AnOutputNobodyReadsEndsWithSeven) {
  const struct {
    std::string name;
    bool log;     // the log is a FIFO nobody reads; else standard output is a pipe nobody reads
    bool socket;  // standard output is a socket nobody reads
    std::string message;
  } kCases[] = {
      {"standard output", false, false, "Timed out waiting for standard output to take bytes.\n"},
      {"log", true, false, "Timed out waiting for the log file 'line.fifo' to take bytes.\n"},
      {"socket", false, true, "Timed out waiting for standard output to take bytes.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    harness::BoardLine board;
    harness::TempDir dir;
    const std::string fifo = dir.file("line.fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const UniqueFd logReader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int ends[2];
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    const UniqueFd outReader(ends[0]);
    const UniqueFd outWriter(ends[1]);
    // Small pipes: the run stops at once, and what the board sends fits on the line.
    (void)::fcntl(outReader.get(), F_SETPIPE_SZ, kSmallPipe);
    (void)::fcntl(logReader.get(), F_SETPIPE_SZ, kSmallPipe);
    std::vector<std::string> arguments{board.devicePath(), "--timeout", "0.5"};
    if (c.log) arguments.insert(arguments.end(), {"--log", "line.fifo"});
    arguments.insert(arguments.end(), {"--expect", "END!"});
    RunSetup setup;
    if (!c.log) setup.outputFd = outWriter.get();
    const SocketPair socket;
    if (c.socket) setup.outputFd = socket.writer.get();
    HeadlessRun run(dir.path(), arguments, setup);
    ASSERT_TRUE(lineOpened(board));
    // More than the pipe and the program's own buffer hold.
    board.send(std::string(kMoreThanHeld, 'a') + "END!");
    EXPECT_TRUE(run.endsWithin(seconds(10)));
    EXPECT_EQ(7, run.wait());
    EXPECT_NE(std::string::npos, run.errors().find(c.message)) << run.errors();
  }
}

TEST(ScriptLimitsE2eTest, AStandardOutputAndErrorOnOneSocketNobodyReadsEndWithSeven) {
  harness::BoardLine board;
  harness::TempDir dir;
  const SocketPair socket;
  ASSERT_TRUE(socket.reader.valid());
  RunSetup setup;
  setup.outputFd = socket.writer.get();
  setup.errorFd = socket.writer.get();
  HeadlessRun run(dir.path(), {board.devicePath(), "--timeout", "0.5", "--expect", "END!"}, setup);
  ASSERT_TRUE(lineOpened(board));
  board.send(std::string(kMoreThanHeld, 'a') + "END!");
  // The output's patience, then the message's own, at most: nothing blocks on the socket.
  EXPECT_TRUE(run.endsWithin(seconds(10)));
  EXPECT_EQ(7, run.wait());
  EXPECT_EQ(0, ::fcntl(socket.writer.get(), F_GETFL) & O_NONBLOCK) << "the shared flags changed";
}

TEST(ScriptLimitsE2eTest, TheFirstSignalEndsARunWhoseOutputStopped) {
  const struct {
    int signal;
    int status;
    bool socket;  // standard output and error on one socket; else standard output on a pipe
  } kCases[] = {{SIGINT, 130, false}, {SIGTERM, 143, false}, {SIGTERM, 143, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.socket ? " socket" : " pipe"));
    harness::BoardLine board;
    const termios found = board.lineSettings();
    harness::TempDir dir;
    int ends[2];
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    const UniqueFd outReader(ends[0]);
    const UniqueFd outWriter(ends[1]);
    (void)::fcntl(outReader.get(), F_SETPIPE_SZ, kSmallPipe);
    RunSetup setup;
    setup.outputFd = outWriter.get();
    const SocketPair socket;
    if (c.socket) setup.outputFd = setup.errorFd = socket.writer.get();
    HeadlessRun run(dir.path(), {board.devicePath(), "--expect", "END!"}, setup);
    ASSERT_TRUE(lineOpened(board));
    board.send(std::string(kMoreThanHeld, 'a'));
    ::usleep(300000);  // the program is waiting for room on its standard output by now
    ::kill(run.pid(), c.signal);
    EXPECT_TRUE(run.endsWithin(seconds(3)));
    EXPECT_EQ(c.status, run.wait());
    expectSettingsPutBack(found, board.lineSettings());
  }
}

TEST(ScriptLimitsE2eTest, ASignalDuringACompileEndsTheRunAtOnce) {
  const struct {
    std::string name;
    std::string compiler;
    int signal;
    int status;
  } kCases[] = {
      {"compiler that ends on the signal", "sh -c 'sleep 30'", SIGTERM, 143},
      {"compiler that ignores it", "sh -c 'trap \"\" INT TERM; sleep 30'", SIGINT, 130},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    harness::BoardLine board;
    const termios found = board.lineSettings();
    harness::TempDir dir;
    ASSERT_TRUE(harness::writeFile(dir.file("prog.mvx"), "a program\n"));
    HeadlessRun run(dir.path(),
                    {board.devicePath(), "9600", "1", c.compiler, "--load", "prog.mvx"});
    ASSERT_TRUE(lineOpened(board));
    board.send("> ");
    ::usleep(300000);  // the compiler runs by now
    const Clock::time_point sent = Clock::now();
    ::kill(run.pid(), c.signal);
    EXPECT_TRUE(run.endsWithin(seconds(3)));
    EXPECT_LT(Clock::now() - sent, seconds(2));
    EXPECT_EQ(c.status, run.wait());
    EXPECT_EQ(std::string::npos, run.errors().find("Compile failed.")) << run.errors();
    expectSettingsPutBack(found, board.lineSettings());
  }
}

TEST(ScriptLimitsE2eTest, CtrlCAtTheTerminalDuringACompileEndsWith130) {
  const UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.valid());
  ASSERT_EQ(0, ::grantpt(master.get()));
  ASSERT_EQ(0, ::unlockpt(master.get()));
  const char* follower = ::ptsname(master.get());
  ASSERT_NE(nullptr, follower);
  harness::BoardLine board;
  harness::TempDir dir;
  ASSERT_TRUE(harness::writeFile(dir.file("prog.mvx"), "a program\n"));
  RunSetup setup;
  setup.terminalPath = follower;
  HeadlessRun run(dir.path(),
                  {board.devicePath(), "9600", "1", "sh -c 'sleep 30'", "--load", "prog.mvx"},
                  setup);
  ASSERT_TRUE(lineOpened(board));
  board.send("> ");
  ::usleep(300000);  // the compiler runs by now
  ASSERT_EQ(1, ::write(master.get(), "\x03", 1));
  EXPECT_TRUE(run.endsWithin(seconds(3)));
  EXPECT_EQ(130, run.wait());
  EXPECT_EQ(std::string::npos, run.errors().find("Compile failed.")) << run.errors();
  EXPECT_NE(std::string::npos, run.errors().find("Interrupted.\n")) << run.errors();
}

TEST(ScriptLimitsE2eTest, ASignalDuringANetworkConnectEndsTheRunAtOnce) {
  // A listener whose queue is full: a connect to it waits for an answer that does not come.
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, ::listen(listener.get(), 0));
  socklen_t length = sizeof address;
  ASSERT_EQ(0, ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length));
  std::vector<UniqueFd> fillers;
  for (int i = 0; i < 4; ++i) {
    UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    (void)::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(std::move(filler));
  }
  ::usleep(100000);
  harness::TempDir dir;
  const std::string name = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  HeadlessRun run(dir.path(), {name, "--send", "x"});
  ::usleep(500000);  // the connect waits by now
  ASSERT_FALSE(run.endsWithin(milliseconds(0))) << run.errors();
  const Clock::time_point sent = Clock::now();
  ::kill(run.pid(), SIGTERM);
  EXPECT_TRUE(run.endsWithin(seconds(4)));
  EXPECT_LT(Clock::now() - sent, seconds(1));
  EXPECT_EQ(143, run.wait());
  EXPECT_EQ("Terminated.\n", run.errors());
}

TEST(ScriptLimitsE2eTest, ATimeoutBeyondTheClockIsNoLimit) {
  for (const std::string seconds : {"1e10", "1e300"}) {
    SCOPED_TRACE(seconds);
    harness::BoardLine board;
    harness::TempDir dir;
    HeadlessRun run(dir.path(), {board.devicePath(), "--timeout", seconds, "--expect", "never"});
    ASSERT_TRUE(lineOpened(board));
    EXPECT_FALSE(run.endsWithin(milliseconds(1000))) << run.errors();
    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(143, run.wait());
    EXPECT_EQ("Terminated.\n", run.errors());
  }
}

TEST(ScriptLimitsE2eTest, ALogThatFailsIsToldAndEndsWithSeven) {
  harness::BoardLine board;
  harness::TempDir dir;
  HeadlessRun run(dir.path(), {board.devicePath(), "--log", "/dev/full", "--expect", "END!"});
  ASSERT_TRUE(lineOpened(board));
  board.send("some bytes");
  EXPECT_TRUE(run.endsWithin(seconds(10)));
  EXPECT_EQ(7, run.wait());
  EXPECT_NE(std::string::npos,
            run.errors().find("mvexterm: can't write the log file '/dev/full': "))
      << run.errors();
}

TEST(ScriptLimitsE2eTest, ALogFifoWaitsForItsReaderWithinTheTimeout) {
  harness::TempDir dir;
  const std::string fifo = dir.file("line.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  {
    SCOPED_TRACE("no reader comes");
    harness::BoardLine board;
    HeadlessRun run(dir.path(),
                    {board.devicePath(), "--timeout", "0.5", "--log", "line.fifo", "--send", "x"});
    EXPECT_TRUE(run.endsWithin(seconds(5)));
    EXPECT_EQ(7, run.wait());
    EXPECT_EQ("Timed out waiting for a reader of the log file 'line.fifo'.\n", run.errors());
  }
  {
    SCOPED_TRACE("a reader comes later");
    harness::BoardLine board;
    HeadlessRun run(dir.path(),
                    {board.devicePath(), "--timeout", "5", "--log", "line.fifo", "--expect", "OK"});
    ::usleep(300000);
    const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    ASSERT_TRUE(lineOpened(board));
    board.send("OK");
    EXPECT_EQ(0, run.wait()) << run.errors();
    char got[8] = {};
    EXPECT_EQ(2, ::read(reader.get(), got, sizeof got));
    EXPECT_EQ(std::string("OK"), std::string(got));
  }
}

}  // namespace
}  // namespace mvex::apptest
