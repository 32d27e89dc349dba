// Scripted sessions without a terminal, as a test rig runs them, and one that goes on at the
// terminal afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/script_support.h"
#include "tests/harness/board_line.h"
#include "tests/harness/board_process.h"
#include "tests/harness/file_text.h"
#include "tests/harness/paths.h"
#include "tests/harness/screen_session.h"
#include "tests/harness/temp_dir.h"

namespace mvex::apptest {
namespace {

using std::chrono::seconds;

const std::string kHelloHex = std::string(MVEX_EXAMPLES_DIR) + "/hello.hex";

// The line is configured once its output flow control is on: only then may the board talk.
bool lineOpened(harness::BoardLine& board) {
  // Up to 200 checks, 10 ms apart, which is about two seconds. board.pump() runs between checks
  // while the program sets up the line.
  for (int i = 0; i < 200; ++i) {
    if ((board.lineSettings().c_iflag & IXON) != 0) return true;
    board.pump();
    ::usleep(10000);
  }
  return false;
}

// A headless run loads hello.hex, waits for the load message, then dumps to back.hex. The file
// must equal the listing byte for byte, and standard error must carry only the two dump messages.
TEST(ScriptE2eTest, LoadThenDumpWritesTheListingAnInteractiveDumpWrites) {
  // An instant board: the run ends with the listing's end, before a board at the line's rate
  // would have sent the prompt's space.
  harness::BoardProcess board(harness::kBoardPath, {"--instant"});
  ASSERT_FALSE(board.path().empty());
  harness::TempDir dir;
  HeadlessRun run(dir.path(), {board.path(), "9600", "-2", "--load", kHelloHex, "--expect",
                               "Loaded 34 bytes", "--dump", "back.hex"});
  ASSERT_EQ(0, run.wait()) << run.errors();
  // The board lists what it holds 16 bytes to a line, as the example file is written, with the
  // board's CR LF line ends kept and the END the Dump writes itself.
  const std::string listing =
      "0000: 4D 4F 52 56 45 58 20 73 61 79 73 20 68 65 6C 6C\r\n"
      "0010: 6F 21 0D 0A 00 C3 00 01 76 3E 48 D3 02 3E 49 D3\r\n"
      "0020: 02 C9\r\nEND\n";
  EXPECT_EQ(listing, harness::readFile(dir.file("back.hex")));
  // The byte count reported is the listing's full length, CR LF ends and the END line included.
  EXPECT_EQ(
      "Extracting and saving...\nSaved " + std::to_string(listing.size()) + " bytes to back.hex.\n",
      run.errors());
  // The copy of the board's bytes on standard output ends with the load message and two prompts.
  EXPECT_TRUE(run.output().ends_with("Loaded 34 bytes\r\n> > ")) << run.output();
}

// Escapes in --send and --expect are expanded, so the board gets hello, CR and byte 1. bye goes
// out only after the expected text has arrived.
TEST(ScriptE2eTest, SendsTextAndWaitsForTheBoardsAnswer) {
  harness::BoardLine board;
  harness::TempDir dir;
  HeadlessRun run(dir.path(), {board.devicePath(), "9600", "--send", "hello\\r\\x01", "--expect",
                               "OK\\r\\n", "--send", "bye"});
  ASSERT_TRUE(lineOpened(board));
  ASSERT_TRUE(board.waitReceivedText(std::string("hello\r\x01"))) << board.received();
  // The expected "OK\r\n" is split over two writes, so the match has to span them.
  board.send("noise OK\r");
  board.send("\nafter");
  ASSERT_TRUE(board.waitReceivedText("bye")) << board.received();
  ASSERT_EQ(0, run.wait()) << run.errors();
  // The board must get exactly the two sends: nothing is written while the run waits.
  EXPECT_EQ(std::string("hello\r\x01") + "bye", board.received());
  // The output must be a prefix of what the board sent, since the run may end before "after" is
  // copied in full.
  EXPECT_TRUE(std::string("noise OK\r\nafter").starts_with(run.output())) << run.output();
  EXPECT_EQ("", run.errors());
}

// Every byte value is sent twice, with XON and XOFF left out. The log and standard output must
// each hold the stream unchanged.
TEST(ScriptE2eTest, LogHoldsEveryByteTheLineDelivers) {
  harness::BoardLine board;
  harness::TempDir dir;
  HeadlessRun run(dir.path(), {board.devicePath(), "--log", "line.log", "--expect", "END!"});
  ASSERT_TRUE(lineOpened(board));
  std::string sent;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) {
      if (value == 0x11 || value == 0x13) continue;  // XON and XOFF belong to the line
      sent.push_back(static_cast<char>(value));
    }
  }
  sent += "END!";
  board.send(sent);
  ASSERT_EQ(0, run.wait()) << run.errors();
  EXPECT_EQ(sent, harness::readFile(dir.file("line.log")));
  // Standard output that is not a terminal is a copy byte for byte, 0 bytes included.
  EXPECT_EQ(sent, run.output());
}

// Each case gets its own board and its own directory holding prog.mvx, with the case's arguments
// after the board's path. The "false" command stands for a compiler that fails.
TEST(ScriptE2eTest, EachFailureEndsWithItsStatusAndAMessageNamingTheFile) {
  const struct {
    std::string name;
    std::vector<std::string> arguments;  // after the port
    std::vector<std::string> boardOptions;
    int status;
    std::string message;
  } kCases[] = {
      {"missing file", {"--load", "missing.hex"}, {}, 5, "missing.hex: File not found.\n"},
      {"compiler fails",
       {"9600", "1", "false", "--load", "prog.mvx"},
       {},
       5,
       "prog.mvx: Compile failed.\n"},
      {"no compiler",
       {"9600", "1", "/nonexistent/cc", "--load", "prog.mvx"},
       {},
       5,
       "prog.mvx: Can't execute compiler.\n"},
      {"prompt never comes",
       {"--timeout", "0.5", "--load", kHelloHex},
       {"--quiet"},
       4,
       "Timed out waiting for the board's prompt \"> \" (--load " + kHelloHex + ").\n"},
      {"text never comes",
       {"--timeout=0.5", "--expect", "never\\r"},
       {},
       4,
       "Timed out waiting for \"never\\r\" (--expect 'never\\r').\n"},
      {"dump file not writable",
       {"--dump", "no/such/dir/x.hex"},
       {},
       7,
       "no/such/dir/x.hex: Can't open that file for output.\n"},
      {"unknown option",
       {"--frob"},
       {},
       2,
       "mvexterm: unknown option '--frob'. Try 'mvexterm --help'.\n"},
      {"empty log name",
       {"--log", "", "--send", "x"},
       {},
       2,
       "mvexterm: '--log' needs a file name. Try 'mvexterm --help'.\n"},
      {"rate that is no number",
       {"abc", "--send", "x"},
       {},
       3,
       "abc: not a rate (a number of baud, such as 9600)\nCan't open serial port.\n"},
      {"file name with control bytes",
       {"--load", "mi\x1b[2J\x9bss.hex"},
       {},
       5,
       "mi\\x1b[2J\\x9bss.hex: File not found.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    harness::BoardProcess board(harness::kBoardPath, c.boardOptions);
    ASSERT_FALSE(board.path().empty());
    harness::TempDir dir;
    ASSERT_TRUE(harness::writeFile(dir.file("prog.mvx"), "a program\n"));
    std::vector<std::string> arguments{board.path()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    HeadlessRun run(dir.path(), arguments);
    // The status must match, and the message may sit among other lines, so it is searched for
    // rather than compared whole.
    EXPECT_EQ(c.status, run.wait());
    EXPECT_NE(std::string::npos, run.errors().find(c.message)) << run.errors();
    // Messages stand apart from the board's bytes: no prompt is drawn again among them.
    EXPECT_EQ(std::string::npos, run.errors().find("\n> ")) << run.errors();
    // The search for "\n> " cannot see a prompt at the very start of the text, so that case is
    // checked apart.
    EXPECT_FALSE(run.errors().starts_with("> ")) << run.errors();
  }
}

// A missing device, a host and port with no scheme, and a name holding control bytes must each
// give status 3, exactly the reason plus "Can't open serial port.", and no output.
TEST(ScriptE2eTest, NoPortSaysWhyAndEndsWithThree) {
  harness::TempDir dir;
  const struct {
    std::string port;
    std::string errors;
  } kCases[] = {
      {dir.file("no-such-device"), dir.file("no-such-device") + ": no such device\n"},
      {"localhost:4001",
       "localhost:4001: not a usable device name (a network line is rfc2217://HOST:PORT or "
       "tcp://HOST:PORT)\n"},
      {"/dev/tty\x1b]0;x\x07", "/dev/tty\\x1b]0;x\\x07: no such device\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port);
    HeadlessRun run(dir.path(), {c.port, "--send", "x"});
    EXPECT_EQ(3, run.wait());
    EXPECT_EQ(c.errors + "Can't open serial port.\n", run.errors());
    EXPECT_EQ("", run.output());
  }
}

TEST(ScriptE2eTest, AHolderWhoseNameHoldsControlBytesIsNamedEscaped) {
  harness::BoardLine board;
  harness::TempDir dir;
  // A title change, a screen clear and an 8-bit CSI: 15 bytes, the most a process name holds.
  const std::string name =
      "\x1b]0;x\x07\x1b[2J\x9b"
      "6n";
  const std::string device = board.devicePath();
  const pid_t holder = ::fork();
  if (holder == 0) {
    // The child closes every inherited descriptor from 3 up, so that it holds the device and
    // nothing else.
    for (int fd = 3; fd < 1024; ++fd) (void)::close(fd);
    // If the child cannot open the device it exits, its comm file never shows the name, and the
    // parent's wait fails after 10 seconds.
    if (::open(device.c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(1);
    (void)::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    // The child waits here until the parent kills it.
    for (;;) ::pause();
  }
  ASSERT_GT(holder, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // /proc/PID/comm holds the process name plus a newline. Seeing it means the device is already
  // held before the run starts.
  while (harness::readFile("/proc/" + std::to_string(holder) + "/comm").value_or("") !=
         name + "\n") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the holder did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  HeadlessRun run(dir.path(), {device, "--send", "x"});
  const int status = run.wait();
  ::kill(holder, SIGKILL);
  (void)::waitpid(holder, nullptr, 0);
  EXPECT_EQ(3, status);
  const std::string errors = run.errors();
  // Every control byte of the holder's name must appear as a \x escape.
  EXPECT_NE(std::string::npos, errors.find(": in use by \\x1b]0;x\\x07\\x1b[2J\\x9b6n (pid " +
                                           std::to_string(holder) + ")"))
      << errors;
  // None of the raw bytes ESC, BEL or 0x9B may reach standard error.
  EXPECT_EQ(std::string::npos, errors.find_first_of("\x1b\x07\x9b")) << errors;
}

// "echo" in the delay position is not a number. It is reported once, 20 ms is used instead, and
// the run still ends with 0.
TEST(ScriptE2eTest, ADelayThatIsNoNumberIsToldOnceAndTheRunGoesOn) {
  harness::BoardLine board;
  harness::TempDir dir;
  HeadlessRun run(dir.path(), {board.devicePath(), "9600", "echo", "--send", "x"});
  EXPECT_EQ(0, run.wait()) << run.errors();
  EXPECT_EQ(
      "echo: not a delay in milliseconds; using 20 ms (for pacing by the board's echo, use "
      "--pace echo).\n",
      run.errors());
}

TEST(ScriptE2eTest, LineLostDuringAnUploadEndsWithSix) {
  harness::TempDir dir;
  const std::string link = dir.file("board");
  harness::BoardProcess board(harness::kBoardPath, {"--link", link, "--unplugged-ms", "60000",
                                                    "--log", dir.file("board.log")});
  ASSERT_FALSE(board.path().empty());
  std::string hex;
  // 64 lines of 8 bytes, with a 5 ms delay, give an upload long enough to be cut midway.
  for (int line = 0; line < 64; ++line) hex += "0000: 00 11 22 33 44 55 66 77\n";
  ASSERT_TRUE(harness::writeFile(dir.file("long.hex"), hex));
  HeadlessRun run(dir.path(), {link, "9600", "5", "--load", "long.hex"});
  // Unplugged once the upload is under way: the board has logged some of its bytes.
  bool started = false;
  // Up to 1000 checks, 10 ms apart, until the board's log holds more than 200 bytes.
  for (int i = 0; i < 1000 && !started; ++i) {
    started = harness::readFile(dir.file("board.log")).value_or("").size() > 200;
    if (!started) ::usleep(10000);
  }
  ASSERT_TRUE(started);
  ::kill(board.pid(), SIGUSR2);
  // A lost line during a headless upload ends the run with 6.
  EXPECT_EQ(6, run.wait());
  // The run ends on it: nothing is waited for.
  EXPECT_NE(std::string::npos, run.errors().find("Line lost: " + link + ".\n")) << run.errors();
  // No "Waiting" message may appear, since a headless run does not wait for the line to return.
  EXPECT_EQ(std::string::npos, run.errors().find("Waiting")) << run.errors();
  EXPECT_NE(std::string::npos, run.errors().find("Upload stopped: the line was lost after "))
      << run.errors();
  EXPECT_NE(std::string::npos, run.errors().find("The line was lost during --load long.hex."))
      << run.errors();
}

// The expected statuses are 128 plus the signal number: 2 for SIGINT and 15 for SIGTERM.
TEST(ScriptE2eTest, InterruptDuringADumpKeepsThePartAndPutsTheLineBack) {
  const struct {
    int signal;
    int status;
  } kCases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.signal);
    harness::BoardLine board;
    // The line's settings are read before the run, so they can be compared once it has ended.
    const termios found = board.lineSettings();
    harness::TempDir dir;
    HeadlessRun run(dir.path(), {board.devicePath(), "--dump", "part.hex"});
    ASSERT_TRUE(lineOpened(board));
    board.send("> ");
    // The run sends Y after the prompt. The board echoes it and starts a listing that never
    // reaches END.
    ASSERT_TRUE(board.waitReceivedText("Y"));
    const std::string part = "0000: 01 02 03";
    board.send("Y\r\n" + part);
    ::kill(run.pid(), c.signal);
    EXPECT_EQ(c.status, run.wait());
    const std::string kept = harness::readFile(dir.file("part.hex")).value_or("missing");
    // What was kept may be shorter than part, since the signal can arrive before every byte is
    // written.
    EXPECT_TRUE(part.starts_with(kept)) << kept;  // what came before the signal, without END
    EXPECT_NE(std::string::npos, run.errors().find("Dump stopped: part.hex keeps what was "
                                                   "captured so far.\n"))
        << run.errors();
    const termios left = board.lineSettings();
    // The run must leave each flag field of the line as it found it.
    EXPECT_EQ(found.c_iflag, left.c_iflag);
    EXPECT_EQ(found.c_oflag, left.c_oflag);
    EXPECT_EQ(found.c_cflag, left.c_cflag);
    EXPECT_EQ(found.c_lflag, left.c_lflag);
  }
}

TEST(ScriptE2eTest, EachStopSignalIsNamedOnItsOwnLine) {
  const struct {
    int signal;
    int status;
    const char* said;
  } kCases[] = {{SIGINT, 130, "\nInterrupted.\n"},
                {SIGTERM, 143, "\nTerminated.\n"},
                {SIGHUP, 129, "\nHung up.\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.signal);
    harness::BoardLine board;
    harness::TempDir dir;
    HeadlessRun run(dir.path(), {board.devicePath(), "--expect", "never"});
    ASSERT_TRUE(lineOpened(board));
    board.send("some text");
    ::kill(run.pid(), c.signal);
    EXPECT_EQ(c.status, run.wait());
    // A newline is prefixed so the message, which starts with one, still matches when it opens
    // standard error.
    EXPECT_NE(std::string::npos, ("\n" + run.errors()).find(c.said)) << run.errors();
  }
}

// --timeout may come before the port. The listing stops mid-line, the run ends with 4, and the
// file keeps exactly the bytes that came, with no END.
TEST(ScriptE2eTest, AListingThatStopsHalfWayEndsWithFourAndKeepsWhatCame) {
  harness::BoardLine board;
  harness::TempDir dir;
  HeadlessRun run(dir.path(), {"--timeout", "0.5", board.devicePath(), "--dump", "part.hex"});
  ASSERT_TRUE(lineOpened(board));
  board.send("> ");
  ASSERT_TRUE(board.waitReceivedText("Y"));
  board.send("Y\r\n0000: 01 02");
  EXPECT_EQ(4, run.wait());
  EXPECT_EQ("0000: 01 02", harness::readFile(dir.file("part.hex")).value_or("missing"));
  EXPECT_NE(std::string::npos,
            run.errors().find("Timed out waiting for the rest of the listing (--dump part.hex).\n"))
      << run.errors();
}

// With --interactive, the load runs first and the terminal session then carries on. Enter brings a
// new prompt, the full menu opens, and q ends with 0.
TEST(ScriptE2eTest, InteractiveGoesOnAtTheTerminalAfterTheLoad) {
  harness::BoardProcess board(harness::kBoardPath);
  ASSERT_FALSE(board.path().empty());
  harness::SessionOptions options;
  options.argv = {MVEX_EXTERM_PATH, board.path(), "9600",         "-2",
                  "--load",         kHelloHex,    "--interactive"};
  harness::ScreenSession screen(options);
  ASSERT_TRUE(screen.waitForText("Loaded 34 bytes", seconds(20))) << screen.screen();
  ASSERT_TRUE(screen.waitFor([&] { return screen.output().ends_with("> "); })) << screen.screen();
  screen.type("\r");
  ASSERT_TRUE(screen.waitFor([&] { return screen.output().ends_with("\r\n> "); }))
      << screen.screen();
  screen.pressEsc();
  ASSERT_TRUE(screen.waitForText("[[[ Load Dump Quit ]]]")) << screen.screen();
  screen.type("q");
  EXPECT_EQ(0, screen.waitExit());
}

}  // namespace
}  // namespace mvex::apptest
