// Loads paced by the board's echo, against the simulated board's realistic loader: without a
// terminal as a rig runs them, and at the terminal through the menu.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/script_support.h"
#include "tests/harness/board_process.h"
#include "tests/harness/file_text.h"
#include "tests/harness/paths.h"
#include "tests/harness/screen_session.h"
#include "tests/harness/temp_dir.h"

namespace mvex::apptest {
namespace {

using std::chrono::seconds;

// Upper-case hex digits; hexByte picks two of them, so every address and byte the tests build or
// expect is in upper case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Only the low eight bits of value count: for 0x1A3, (0x1A3 >> 4) & 15 is 0xA and 0x1A3 & 15 is 3,
// giving "A3". Callers split a wider value into one call per byte themselves.
std::string hexByte(unsigned value) {
  return {kHexDigits[(value >> 4) & 15], kHexDigits[value & 15]};
}

// A program of `lines` times 16 bytes: its bytes, and its hex text with CR LF line ends.
struct Program {
  // The raw bytes the load should leave in the board's memory from address 0 on; loadIntoBoard
  // cuts the memory file to this length.
  std::string bytes;
  // The text written to prog.hex. Each line takes 55 characters: four address digits, a colon,
  // sixteen " XX" groups and CR LF.
  std::string hex;
};

// Line n holds the sixteen bytes at address n * 16. The address is written as hexByte(address >>
// 8) then hexByte(address), so the text stays right only while the address fits in four digits,
// that is up to 4096 lines.
Program makeProgram(int lines) {
  Program program;
  for (int line = 0; line < lines; ++line) {
    const unsigned address = static_cast<unsigned>(line) * 16;
    program.hex += hexByte(address >> 8) + hexByte(address) + ":";
    for (unsigned i = 0; i < 16; ++i) {
      // Multiplying by 37 and reducing modulo 251 gives neighbouring bytes different values, all
      // below 251. At address 0x10 this gives 592 % 251 = 90, so the line starts "0010: 5A".
      const unsigned value = (address + i) * 37 % 251;
      program.bytes.push_back(static_cast<char>(value));
      program.hex += " " + hexByte(value);
    }
    program.hex += "\r\n";
  }
  program.hex += "END\r\n";
  return program;
}

// Runs a scripted Load of `program` into a realistic board started with `boardOptions`; the
// board's memory afterwards is put into `memory`.
struct LoadResult {
  // Stays -1 only if run.wait never sets it.
  int status = -1;
  std::string output;
  std::string errors;
  // At most program.bytes.size() bytes. It is empty when the memory file could not be read, and
  // shorter when the file is short; either way it compares unequal to the program.
  std::string memory;
};

// The board and the run live in an inner block, so both are destroyed before the memory file is
// read back. The run gets the board's path as its first argument, followed by the caller's
// arguments, and is waited on for up to 120 s.
LoadResult loadIntoBoard(const Program& program, const std::vector<std::string>& boardOptions,
                         const std::vector<std::string>& arguments) {
  harness::TempDir dir;
  LoadResult result;
  EXPECT_TRUE(harness::writeFile(dir.file("prog.hex"), program.hex));
  {
    std::vector<std::string> options{"--memory-file", dir.file("memory.bin")};
    options.insert(options.end(), boardOptions.begin(), boardOptions.end());
    harness::BoardProcess board(harness::kBoardPath, options);
    EXPECT_FALSE(board.path().empty());
    std::vector<std::string> all{board.path()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    HeadlessRun run(dir.path(), all);
    result.status = run.wait(seconds(120));
    result.output = run.output();
    result.errors = run.errors();
    ::usleep(200000);  // the board programs the last line it took
  }
  // A missing file becomes "" through value_or, and substr(0, n) on a shorter string returns all
  // of it instead of failing.
  result.memory =
      harness::readFile(dir.file("memory.bin")).value_or("").substr(0, program.bytes.size());
  return result;
}

TEST(EchoPaceE2eTest, AnEchoPacedLoadStoresTheFileWhereAnUnpacedOneLosesBytes) {
  // Unpaced, the board's 16-byte queue overruns within the first line: 16 lines show it.
  const Program program = makeProgram(16);
  const struct {
    std::string name;
    std::vector<std::string> arguments;
    bool stored;
  } kCases[] = {
      {"unpaced", {"115200", "-2", "--load", "prog.hex"}, false},
      {"echo",
       {"115200", "-2", "--pace", "echo", "--load", "prog.hex", "--expect", "bytes\\r\\n"},
       true},
      {"echo:4",
       {"115200", "20", "--pace=echo:4", "--load", "prog.hex", "--expect", "bytes\\r\\n"},
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const LoadResult result = loadIntoBoard(program, {}, c.arguments);
    // Every case, the unpaced one too, must end with status 0; the lost bytes of the unpaced load
    // show only in the memory.
    EXPECT_EQ(0, result.status) << result.errors;
    // Checked both ways: the paced cases must store every byte, and the unpaced case must differ
    // from the program.
    EXPECT_EQ(c.stored, result.memory == program.bytes);
    if (c.stored) {
      EXPECT_NE(std::string::npos, result.output.find("Loaded 256 bytes")) << result.output;
      // Errors are required to be empty only for the paced cases; the unpaced case's error text is
      // shown only if its status check fails.
      EXPECT_EQ("", result.errors);
    }
  }
}

TEST(EchoPaceE2eTest, AnUnpacedLoadLongerThanTheLinesBufferGoesOnAsTheLineTakesIt) {
  const Program program = makeProgram(2048);  // 110 KB of hex text, more than any line holds
  const struct {
    std::string name;
    std::vector<std::string> arguments;
  } kCases[] = {
      {"unpaced", {"115200", "-2", "--load", "prog.hex", "--expect", "bytes\\r\\n"}},
      {"echo:16",
       {"115200", "-2", "--pace", "echo:16", "--load", "prog.hex", "--expect", "bytes\\r\\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both cases compare all 2048 * 16 = 32768 bytes of memory, the unpaced one included.
    const LoadResult result = loadIntoBoard(program, {"--instant"}, c.arguments);
    EXPECT_EQ(0, result.status) << result.errors;
    EXPECT_EQ(program.bytes, result.memory);
  }
}

TEST(EchoPaceE2eTest, AWrongEchoStopsTheUploadWithItsLineAndStatusFive) {
  const struct {
    std::string wrongAt;
    std::string line;
  } kCases[] = {
      // "0000: 4A 4B": byte 8 is "A", echoed as "a"; byte 5 is ":", echoed as 0x1A.
      {"8", "Upload stopped at byte 8: the board sent \"a\" where the echo of \"A\" was due.\n"},
      {"5", "Upload stopped at byte 5: the board sent 0x1A where the echo of \":\" was due.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    // The program's bytes are left empty, so result.memory is always "" and this test judges only
    // the status and the error line.
    const LoadResult result =
        loadIntoBoard({"", "0000: 4A 4B\nEND\n"}, {"--wrong-echo", c.wrongAt},
                      {"9600", "20", "--pace", "echo:2", "--load", "prog.hex"});
    // Status 5 is the stop the tests below also expect for every echo mismatch, timeout and failed
    // verify.
    EXPECT_EQ(5, result.status);
    EXPECT_NE(std::string::npos, result.errors.find(c.line)) << result.errors;
    // At most the one byte then in flight went after the wrong one.
    EXPECT_EQ(std::string::npos, result.output.find("Loaded")) << result.output;
  }
}

TEST(EchoPaceE2eTest, ABoardThatNeverEchoesGetsTheRestAtTheDelayWithOneLine) {
  const Program program = makeProgram(2);
  // The "3" after the rate is the per-byte delay that the expected message names as 3 ms. The 0.3
  // s echo timeout is what lets the fallback happen early in the run.
  const LoadResult result = loadIntoBoard(program, {"--no-echo"},
                                          {"9600", "3", "--pace", "echo", "--echo-timeout", "0.3",
                                           "--load", "prog.hex", "--expect", "Loaded 32 bytes"});
  EXPECT_EQ(0, result.status) << result.errors;
  // The whole error text is this one line, so the fallback is reported once and nothing else is
  // written.
  EXPECT_EQ("No echo from the board; the Load goes on at 3 ms a byte.\n", result.errors);
  // Even without any echo, the fallback to the delay stores all 32 bytes.
  EXPECT_EQ(program.bytes, result.memory);
}

TEST(EchoPaceE2eTest, AWindowLargerThanTheBoardsQueueOverrunsIt) {
  // A window of 64 overruns the queue within the first line; eight line ends show that a full
  // window of 16 holds through the programming of each.
  const Program program = makeProgram(8);
  const struct {
    std::string pace;
    int status;
  } kCases[] = {{"echo:1", 0}, {"echo:16", 0}, {"echo:64", 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pace);
    const LoadResult result =
        loadIntoBoard(program, {}, {"115200", "20", "--pace", c.pace, "--load", "prog.hex"});
    // echo:1 and echo:16 must end with status 0 and echo:64 with status 5.
    EXPECT_EQ(c.status, result.status) << result.errors;
    // Memory must match exactly when the status is 0 and must differ when the load was stopped.
    EXPECT_EQ(c.status == 0, result.memory == program.bytes);
    if (c.status != 0) {
      EXPECT_NE(std::string::npos, result.errors.find("Upload stopped at byte ")) << result.errors;
    }
  }
}

TEST(EchoPaceE2eTest, BadPaceValuesAreUsageErrorsNamingTheValue) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      {{"--pace", "echo:0"}, "'echo:0'"},     {{"--pace", "echo:257"}, "'echo:257'"},
      {{"--pace", "fast"}, "'fast'"},         {{"--pace=echo:"}, "'echo:'"},
      {{"--echo-timeout", "0"}, "'0'"},       {{"--echo-timeout", "-1"}, "'-1'"},
      {{"--echo-timeout", "soon"}, "'soon'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    harness::TempDir dir;
    // No board path is given: the bad option alone must produce status 2, and the message must
    // quote the value as typed.
    HeadlessRun run(dir.path(), c.arguments);
    EXPECT_EQ(2, run.wait());
    EXPECT_NE(std::string::npos, run.errors().find(c.message)) << run.errors();
  }
}

TEST(EchoPaceE2eTest, AStopSignalEndsAnEchoPacedLoad) {
  harness::TempDir dir;
  // 200 lines make the load long enough to still be running when the signal arrives.
  ASSERT_TRUE(harness::writeFile(dir.file("prog.hex"), makeProgram(200).hex));
  harness::BoardProcess board(harness::kBoardPath, {"--log", dir.file("board.log")});
  ASSERT_FALSE(board.path().empty());
  HeadlessRun run(dir.path(), {board.path(), "9600", "--pace", "echo", "--load", "prog.hex"});
  bool started = false;
  // Polls every 10 ms for up to 1000 rounds, that is 10 s, until the board's log passes 200 bytes,
  // which shows the upload has begun.
  for (int i = 0; i < 1000 && !started; ++i) {
    started = harness::readFile(dir.file("board.log")).value_or("").size() > 200;
    if (!started) ::usleep(10000);
  }
  ASSERT_TRUE(started);
  ::kill(run.pid(), SIGTERM);
  // 143 is 128 plus SIGTERM's number 15.
  EXPECT_EQ(143, run.wait());
}

// The bytes a Load of `hex` puts on the line: CR left out, LF sent as CR.
std::string sentBytes(const std::string& hex) {
  std::string sent;
  for (const char byte : hex) {
    if (byte != '\r') sent += byte == '\n' ? '\r' : byte;
  }
  return sent;
}

// A byte as mvexterm's lines show it.
std::string shown(char byte) {
  // Printable bytes 0x20 to 0x7E are shown quoted, so 'A' shows as "A"; any other byte is shown in
  // hex, so 0x1A shows as 0x1A.
  const auto value = static_cast<unsigned char>(byte);
  if (value >= 0x20 && value < 0x7F) return std::string("\"") + byte + "\"";
  return "0x" + hexByte(value);
}

// Builds the exact message for an echo that did not match the byte sent, in the same wording the
// earlier test spells out by hand.
std::string surprise(int number, char received, char due) {
  return "Upload stopped at byte " + std::to_string(number) + ": the board sent " +
         shown(received) + " where the echo of " + shown(due) + " was due.\n";
}

TEST(EchoRulesE2eTest, ASlowLineEndIsAwaitedOnceTheBoardEchoedAndTheFileIsStored) {
  // On the line each program line is 54 bytes: 4 address digits, a colon, 48 characters of " XX"
  // and one CR. Byte 54 is therefore the first line end.
  const Program program = makeProgram(2);
  // Each line end takes 1.5 s to program, longer than the 1 s echo timeout.
  const LoadResult result =
      loadIntoBoard(program, {"--line-us", "1500000"},
                    {"115200", "20", "--pace", "echo:4", "--echo-timeout", "1", "--load",
                     "prog.hex", "--expect", "Loaded 32 bytes"});
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_EQ(program.bytes, result.memory);
  // Said once, for the first line end; no fallback to the delay.
  EXPECT_EQ("Waiting for the board's echo of byte 54...\n", result.errors);
}

TEST(EchoRulesE2eTest, EachBoardThatMisbehavesStopsTheLoadWithStatusFiveNamingTheByte) {
  const Program program = makeProgram(4);
  const std::string sent = sentBytes(program.hex);
  // The last byte sent is the CR after END: 4 lines * 54 + 4 = 220.
  const int last = static_cast<int>(sent.size());
  // Bytes 100 and 101 differ, so that a lost or doubled byte 100 shows at once.
  ASSERT_NE(sent[99], sent[100]);
  const struct {
    std::string name;
    std::vector<std::string> board;
    std::string pace;
    std::string errors;
  } kCases[] = {
      {"a byte lost in the queue",
       {"--lose-byte", "100"},
       "echo:4",
       surprise(100, sent[100], sent[99])},
      {"a byte lost, one byte in flight",
       {"--lose-byte", "100"},
       "echo:1",
       "Waiting for the board's echo of byte 100...\n"
       "Upload stopped: no echo of byte 100 from the board.\n"},
      {"the last line end lost",
       {"--lose-byte", std::to_string(last)},
       "echo:4",
       "Waiting for the board's echo of byte " + std::to_string(last) +
           "...\nUpload stopped: no echo of byte " + std::to_string(last) + " from the board.\n"},
      {"a doubled echo", {"--double-echo", "100"}, "echo:4", surprise(101, sent[99], sent[100])},
      {"a warning with an echo", {"--warn-at", "100"}, "echo:4", surprise(101, 'W', sent[100])},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const LoadResult result =
        loadIntoBoard(program, c.board,
                      {"115200", "20", "--pace", c.pace, "--echo-timeout", "0.5", "--timeout", "2",
                       "--load", "prog.hex", "--expect", "never comes"});
    EXPECT_EQ(5, result.status) << result.errors;
    EXPECT_EQ(c.errors, result.errors);
    // No misbehaving board may cause a fallback to delay pacing; each one must stop the load.
    EXPECT_EQ(std::string::npos, result.errors.find("No echo from the board"));
  }
}

TEST(EchoRulesE2eTest, AByteStoredWrongButEchoedRightPassesTheEchoCheck) {
  // What only a read-back finds: the echo proves the board got the byte, not that it kept it.
  const Program program = makeProgram(2);
  const LoadResult result = loadIntoBoard(
      program, {"--store-wrong", "0013"},
      {"115200", "20", "--pace", "echo:4", "--load", "prog.hex", "--expect", "Loaded 32 bytes"});
  // Status 0: echo pacing alone does not catch a byte that was stored wrong.
  EXPECT_EQ(0, result.status) << result.errors;
  std::string expected = program.bytes;
  // Flipping the lowest bit mirrors the board's --store-wrong. Byte 0x13 is 19 * 37 % 251 = 201 =
  // 0xC9, so memory holds 0xC8.
  expected[0x13] = static_cast<char>(expected[0x13] ^ 1);
  EXPECT_EQ(expected, result.memory);
}

TEST(EchoRulesE2eTest, AFileThatGivesAReadErrorIsAFailedLoadEvenForRoot) {
  // A file with a length whose every read fails, whoever reads it: the speed of the loopback
  // network device.
  const std::string path = "/sys/class/net/lo/speed";
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    // The skip applies only when the file opens and a one-byte read fails with EINVAL, which is
    // the case the expected message "Invalid argument" describes.
    const bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0 && errno == EINVAL;
    if (fd >= 0) ::close(fd);
    if (!fails) GTEST_SKIP() << path << " does not give a read error here";
  }
  harness::TempDir dir;
  harness::BoardProcess board(harness::kBoardPath, {"--log", dir.file("board.log")});
  ASSERT_FALSE(board.path().empty());
  // "delay" is the run without --pace, so both pacings must fail the same way on a read error.
  for (const std::string pace : {"delay", "echo"}) {
    SCOPED_TRACE(pace);
    std::vector<std::string> arguments{board.path(), "9600", "5", "--load", path};
    if (pace == "echo") arguments.insert(arguments.end(), {"--pace", "echo"});
    HeadlessRun run(dir.path(), arguments);
    // Status 5 for a file read error, the same status as an upload stopped by the board.
    EXPECT_EQ(5, run.wait(seconds(30)));
    EXPECT_NE(std::string::npos, run.errors().find(path + ": read error (Invalid argument).\n"))
        << run.errors();
  }
  // The one board log covers both runs, so neither run sent a byte.
  EXPECT_EQ("", harness::readFile(dir.file("board.log")).value_or(""));  // nothing was sent
}

TEST(VerifyE2eTest, AVerifiedLoadPassesOnABoardThatHoldsOtherBytesElsewhere) {
  // A longer program first, then a short one over its start: the board holds other bytes
  // after the short one, which the read-back does not compare.
  harness::TempDir dir;
  // small.hex is written to this test's own directory and passed by full path, so it does not
  // clash with the prog.hex that loadIntoBoard writes.
  ASSERT_TRUE(harness::writeFile(dir.file("small.hex"), "0000: AA BB CC DD\r\nEND\r\n"));
  const LoadResult result = loadIntoBoard(
      makeProgram(96), {},
      {"115200", "20", "--pace", "echo:4", "--verify", "--load", "prog.hex", "--load",
       dir.file("small.hex")});
  EXPECT_EQ(0, result.status) << result.errors;
  // 96 lines of 16 bytes make 1536 bytes, that is 0x600, so the range ends at 05FF.
  EXPECT_NE(std::string::npos, result.errors.find("Verifying...\nVerified 1536 bytes at 0000-05FF.\n"))
      << result.errors;
  EXPECT_NE(std::string::npos, result.errors.find("Verifying...\nVerified 4 bytes at 0000-0003.\n"))
      << result.errors;
  // memory holds the first 1536 bytes; its first 4 show that the second load overwrote the start
  // of the first.
  EXPECT_EQ(result.memory.substr(0, 4), "\xAA\xBB\xCC\xDD");
  // The listings were kept in memory: the board's output holds only the Load's echo of the line.
  const size_t echoed = result.output.find("0000: AA BB CC DD");
  EXPECT_NE(std::string::npos, echoed) << result.output;
  EXPECT_EQ(std::string::npos, result.output.find("0000: AA BB CC DD", echoed + 1)) << result.output;
}

TEST(VerifyE2eTest, AByteStoredWrongFailsTheVerifyWithStatusFiveNamingItsAddress) {
  const Program program = makeProgram(4);
  const LoadResult result = loadIntoBoard(
      program, {"--store-wrong", "0013"},
      {"115200", "20", "--pace", "echo:4", "--verify", "--load", "prog.hex", "--timeout", "5"});
  EXPECT_EQ(5, result.status) << result.errors;
  // With the board's flipped bit, the failure message must read "holds C8, the file C9" for
  // address 0013.
  const auto stored = static_cast<unsigned char>(program.bytes[0x13] ^ 1);
  const auto sent = static_cast<unsigned char>(program.bytes[0x13]);
  EXPECT_NE(std::string::npos,
            result.errors.find("Verify failed at 0013: the board holds " + hexByte(stored) +
                               ", the file " + hexByte(sent) + " (1 bytes differ).\n"))
      << result.errors;
}

TEST(VerifyE2eTest, AFileNotInTheHexFormIsNotLoadedWhenItCannotBeVerified) {
  harness::TempDir dir;
  ASSERT_TRUE(harness::writeFile(dir.file("odd.hex"), "0000: 01 02\r\nhello\r\nEND\r\n"));
  const LoadResult result =
      loadIntoBoard(makeProgram(1), {},
                    {"115200", "20", "--verify", "--load", dir.file("odd.hex"), "--timeout", "5"});
  EXPECT_EQ(5, result.status) << result.errors;
  EXPECT_NE(std::string::npos, result.errors.find("cannot be verified: line 2 is not"))
      << result.errors;
}

// At the terminal: the menu's Load with echo pacing, then Esc during one, then the line lost
// during one, each on the screen as for any upload.
class EchoPaceScreenTest : public testing::Test {
 protected:
  // Every session uses an echo window of 4 and "20" after the rate. It waits up to 10 s for the
  // board's "> " prompt before a test goes on.
  void start(const std::vector<std::string>& boardOptions, const std::string& rate,
             const std::vector<std::string>& more = {}) {
    // long.hex has 300 lines, so at 9600 baud an upload is still running when Esc or the line loss
    // comes.
    ASSERT_TRUE(harness::writeFile(dir_.file("long.hex"), makeProgram(300).hex));
    std::vector<std::string> options{"--log", dir_.file("board.log")};
    options.insert(options.end(), boardOptions.begin(), boardOptions.end());
    board_ = std::make_unique<harness::BoardProcess>(harness::kBoardPath, options);
    ASSERT_FALSE(board_->path().empty());
    harness::SessionOptions session;
    session.argv = {MVEX_EXTERM_PATH, board_->path(), rate, "20", "--pace", "echo:4"};
    session.argv.insert(session.argv.end(), more.begin(), more.end());
    session.workDir = dir_.path();
    screen_ = std::make_unique<harness::ScreenSession>(session);
    ASSERT_TRUE(screen_->waitForText("> ", seconds(10))) << screen_->screen();
  }
  void load(const std::string& name) {
    screen_->pressEsc();
    // Output ending in "]]] " shows the menu is open before the menu key is typed.
    ASSERT_TRUE(screen_->waitFor([&] { return screen_->output().ends_with("]]] "); }))
        << screen_->screen();
    screen_->type("l");
    ASSERT_TRUE(screen_->waitForText("Hex or MVX file to load: ")) << screen_->screen();
    // The name ends with CR, as the Enter key sends.
    screen_->type(name + "\r");
  }
  void awaitUploadUnderWay() {
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
      // More than 400 bytes in the board's log shows the upload is past its start; the poll gives
      // up after 1000 rounds of 10 ms.
      started = harness::readFile(dir_.file("board.log")).value_or("").size() > 400;
      if (!started) ::usleep(10000);
    }
    ASSERT_TRUE(started);
  }
  void quit() {
    screen_->pressEsc();
    ASSERT_TRUE(screen_->waitFor([&] { return screen_->output().ends_with("]]] "); }))
        << screen_->screen();
    screen_->type("q");
    // Quitting through the menu must end mvexterm with status 0, even after a cancelled or stopped
    // upload.
    EXPECT_EQ(0, screen_->waitExit()) << screen_->screen();
  }

  // Members are destroyed in reverse order, so the screen session and the board end before the
  // directory they use is removed.
  harness::TempDir dir_;
  std::unique_ptr<harness::BoardProcess> board_;
  std::unique_ptr<harness::ScreenSession> screen_;
};

TEST_F(EchoPaceScreenTest, TheMenusLoadPacedByTheEchoStoresTheFile) {
  start({}, "115200");
  // If the example file cannot be read, "missing" is written instead, and the load of that text
  // then fails the wait for "Loaded 34 bytes".
  ASSERT_TRUE(harness::writeFile(
      dir_.file("hello.hex"),
      harness::readFile(std::string(MVEX_EXAMPLES_DIR) + "/hello.hex").value_or("missing")));
  load("hello.hex");
  ASSERT_TRUE(screen_->waitForText("Loaded 34 bytes", seconds(20))) << screen_->screen();
  ASSERT_TRUE(screen_->waitFor([&] { return screen_->output().ends_with("> "); }));
  quit();
}

TEST_F(EchoPaceScreenTest, AVerifiedLoadShowsItsResultAndThePromptCallsForTheFullMenu) {
  start({}, "115200", {"--verify"});
  ASSERT_TRUE(harness::writeFile(
      dir_.file("hello.hex"),
      harness::readFile(std::string(MVEX_EXAMPLES_DIR) + "/hello.hex").value_or("missing")));
  load("hello.hex");
  ASSERT_TRUE(screen_->waitForText("Verifying...", seconds(20))) << screen_->screen();
  ASSERT_TRUE(screen_->waitForText("Verified 34 bytes at 0000-0021.", seconds(20)))
      << screen_->screen();
  ASSERT_TRUE(screen_->waitFor([&] { return screen_->output().ends_with("> "); }));
  // The listing went to the comparison, not to the screen: only the Load's echo shows the line.
  const std::string output = screen_->output();
  // The second search starts just past the first match of "0000: 4D 4F", so the listing line must
  // appear in the output only once.
  EXPECT_EQ(std::string::npos, output.find("0000: 4D 4F", output.find("0000: 4D 4F") + 1))
      << screen_->screen();
  // On screen the Load's result comes first, then the prompt, then the verify.
  EXPECT_NE(std::string::npos, screen_->screen().find("Loaded 34 bytes\n>\nVerifying...\n"))
      << screen_->screen();
  screen_->pressEsc();
  // After a verified load, Esc must bring up the full menu, not a shorter prompt.
  ASSERT_TRUE(screen_->waitFor([&] { return screen_->output().ends_with("[[[ Load Dump Quit ]]] "); }))
      << screen_->screen();
  screen_->type("q");
  EXPECT_EQ(0, screen_->waitExit()) << screen_->screen();
}

TEST_F(EchoPaceScreenTest, EscCancelsAnEchoPacedUploadAndQuitThenEndsTheProgram) {
  start({}, "9600");
  load("long.hex");
  awaitUploadUnderWay();
  screen_->pressEsc();
  ASSERT_TRUE(screen_->waitForText("Cancelling upload.")) << screen_->screen();
  quit();
}

TEST_F(EchoPaceScreenTest, ALostLineStopsAnEchoPacedUpload) {
  // The board is started with --unplugged-ms 60000 and is sent SIGUSR2 once the upload runs; the
  // test then requires the line-lost stop message.
  start({"--unplugged-ms", "60000"}, "9600");
  load("long.hex");
  awaitUploadUnderWay();
  ::kill(board_->pid(), SIGUSR2);
  ASSERT_TRUE(screen_->waitForText("Upload stopped: the line was lost after "))
      << screen_->screen();
  quit();
}

}  // namespace
}  // namespace mvex::apptest
