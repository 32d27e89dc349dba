// Dump files that cannot take the listing: a pipe whose reader went away, a file past the file
// size limit, the serial line itself under any name, the user's own terminal; devices that can
// (a second terminal); a pipe whose reader comes later; and a listing longer than the bar.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "io/data_file.h"
#include "io/unique_fd.h"
#include "tests/app/app_session.h"
#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"

namespace mvex::faults {
namespace {

/// Starts a dump into `fileName` and waits until the board received the request.
bool startDump(FaultSession& session, const std::string& fileName) {
  // The chain stops at the first step that fails, so false means only that some stage was not
  // reached. The last step waits until the board line actually carried "Y", which marks the
  // request as sent and not merely chosen.
  return session.boardPrompt() && session.choose('d', "File to write hex bytes: ", fileName) &&
         session.screen->waitForText("Extracting and saving...") &&
         session.board.waitReceivedText("Y");
}

/// The soft file size limit of process `pid` in bytes, from /proc; 0 when unknown.
size_t fileSizeLimit(pid_t pid) {
  // A missing limits file gives an empty stream, so the loop finds nothing and the result is 0.
  const auto limits = harness::readFile("/proc/" + std::to_string(pid) + "/limits");
  std::istringstream lines(limits.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    // "Max file size" is 13 characters long, so the substring from 13 starts in the soft-limit
    // column.
    if (!line.starts_with("Max file size")) continue;
    std::istringstream fields(line.substr(13));
    size_t soft = 0;
    // Only the first number, the soft limit, is read. A word such as "unlimited" makes the
    // extraction fail, and the result is then 0. For example, "Max file size  20480  20480  bytes"
    // gives 20480.
    return fields >> soft ? soft : 0;
  }
  return 0;
}

TEST(DumpTargetTest, PipeWhoseReaderWentAwayIsAFailedWriteNotTheEndOfTheProgram) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  const std::string fifo = session.path("listing.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // The reader is there while mvexterm opens the pipe, and gone before the first write-out.
  UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.valid());
  ASSERT_TRUE(startDump(session, fifo)) << session.screen->screen();
  // The only reader closes after the request went out, so the pipe had a reader at open but has
  // none at write-out. Writing to such a pipe raises SIGPIPE and fails with EPIPE. quit()
  // returning 0 later shows mvexterm lived through it.
  reader.reset();
  // Three buffers' worth makes the listing need more than one write-out whenever the first one
  // happens.
  const std::string text = apptest::hexListing(size_t{3} * DataFile::kBufferSize);
  // The board's reply: the echoed "Y" line, the listing, then a prompt that closes it.
  session.board.send("Y\r\n" + text + ">");
  ASSERT_TRUE(session.screen->waitForText("Can't write the whole file.", seconds(30)))
      << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

TEST(DumpTargetTest, FilePastTheSizeLimitKeepsExactlyThePrefixThatFitAndSaysSo) {
  // With Starter::kExec the shell sets the limit and then replaces itself with mvexterm, so the
  // limit is mvexterm's own and screen->pid() is mvexterm's process id.
  FaultSession session({"9600", "2"}, Starter::kExec, {}, ShellSetup{"ulimit -f 40;", ""});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  const size_t limit = fileSizeLimit(session.screen->pid());
  // The limit has to exceed one buffer so that at least one full write-out fits below it. An
  // unknown or unlimited limit reads as 0 and stops the test here.
  ASSERT_GT(limit, size_t{DataFile::kBufferSize}) << "no file size limit was set";
  ASSERT_TRUE(startDump(session, "big.hex")) << session.screen->screen();
  // Twice the limit makes the writes surely run past it.
  const std::string text = apptest::hexListing(limit * 2);
  session.board.send("Y\r\n" + text + ">");
  ASSERT_TRUE(session.screen->waitForText("Can't write the whole file.", seconds(30)))
      << session.screen->screen();
  const std::string kept = harness::readFile(session.path("big.hex")).value_or("");
  // Exactly `limit` bytes are expected, so the write that crossed the limit must still have stored
  // the part that fit.
  EXPECT_EQ(limit, kept.size());
  EXPECT_EQ(text.substr(0, limit), kept) << "the file holds the listing's first bytes";
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

TEST(DumpTargetTest, TheSerialLineUnderAnyNameAndTheUsersTerminalAreRefused) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  const std::string alias = session.path("board-line");
  // The alias names the board's device by another path, so the refusal cannot rest on the name
  // typed.
  ASSERT_EQ(0, ::symlink(session.board.devicePath().c_str(), alias.c_str()));
  // Each of these names, opened inside mvexterm's own process, leads to the serial line or to
  // mvexterm's own terminal; /proc/self/fd/1 resolves to mvexterm's standard output.
  for (const std::string& name :
       {session.board.devicePath(), alias, std::string("/dev/tty"), std::string("/dev/stdout"),
        std::string("/dev/stdin"), std::string("/proc/self/fd/1")}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(session.boardPrompt());
    // The search starts past this length so that the refusal shown for an earlier name in the loop
    // does not satisfy this round.
    const size_t before = session.screen->output().size();
    ASSERT_TRUE(session.choose('d', "File to write hex bytes: ", name));
    ASSERT_TRUE(session.screen->waitFor([&] {
      return session.screen->output().find("Can't open that file for output.", before) !=
             std::string::npos;
    })) << session.screen->screen();
    // Both sides get 200 ms to pass on anything sent. The board must still have received nothing,
    // so no dump request followed the refusal.
    session.screen->pump(milliseconds(200));
    session.board.pump();
    EXPECT_EQ("", session.board.received()) << "the board was sent the request";
  }
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(DumpTargetTest, ASecondTerminalDeviceIsWrittenAsAnyFile) {
  int master = -1, slave = -1;
  // A second terminal pair: mvexterm writes to the slave by its name, and the test reads what
  // arrives from the master.
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  // Both ends are closed when the test ends; `slave` and `master` stay usable as raw numbers until
  // then.
  const UniqueFd printer(master), printerSide(slave);
  termios raw{};
  ASSERT_EQ(0, ::tcgetattr(slave, &raw));
  ::cfmakeraw(&raw);
  ASSERT_EQ(0, ::tcsetattr(slave, TCSANOW, &raw));
  // Non-blocking so the read inside the wait predicate returns at once when nothing has arrived.
  ASSERT_EQ(0, ::fcntl(master, F_SETFL, O_NONBLOCK));
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  // ttyname gives the slave's device path, which is typed at the question like any file name.
  ASSERT_TRUE(startDump(session, ::ttyname(slave))) << session.screen->screen();
  const std::string text = "0000: 01 02\r\n";
  session.board.send("Y\r\n" + text + "> ");
  std::string printed;
  ASSERT_TRUE(session.screen->waitFor([&] {
    char buffer[256];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) printed.append(buffer, static_cast<size_t>(got));
    // The wait ends only on exactly the listing plus "END\n"; any extra byte would keep the
    // predicate false.
    return printed == text + "END\n";
  })) << printed;
  // The reported count matches what the device got: 13 listing bytes plus 4 for "END\n" gives
  // "Saved 17 bytes".
  EXPECT_TRUE(session.screen->waitForText("Saved " + std::to_string(printed.size()) + " bytes"))
      << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(DumpTargetTest, AFifoWithoutAReaderIsWaitedForUntilOneComes) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  const std::string fifo = session.path("later.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('d', "File to write hex bytes: ", fifo));
  // A fifo with no reader cannot be opened for writing yet, and mvexterm is expected to say so and
  // wait.
  ASSERT_TRUE(session.screen->waitForText("Waiting for a reader of " + fifo + "; Esc gives up."))
      << session.screen->screen();
  session.screen->pump(milliseconds(300));
  session.board.pump();
  // While it waits, the dump request must not have gone to the board.
  EXPECT_EQ("", session.board.received()) << "the request went out before the file was open";
  // The reader opens as a reader usually does, waiting in its open for the writer; the test
  // opens the other side itself if mvexterm never does, so that the wait ends.
  int readerFd = -1;
  // A blocking read-side open returns only once a writer opens the fifo, so it runs on its own
  // thread to keep the test going.
  std::thread opener([&] { readerFd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC); });
  const bool asked = session.board.waitReceivedText("Y");
  // If the request never came, the test opens the write side itself so that the thread's open
  // returns and join() cannot hang; `release` closes it at the end of the statement.
  if (!asked) UniqueFd release(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  opener.join();
  // Taking ownership before the assertions closes the fd on every path out of the test.
  UniqueFd reader(readerFd);
  ASSERT_TRUE(asked) << session.screen->screen();
  ASSERT_TRUE(reader.valid());
  const std::string text = apptest::hexListing(3000);
  session.board.send("Y\r\n" + text + ">");
  std::string got;
  const auto until = std::chrono::steady_clock::now() + seconds(30);
  // Reads until end of file or the 30 s deadline. A poll timeout of 100 ms only loops back to
  // recheck the deadline.
  for (bool open = true; open && std::chrono::steady_clock::now() < until;) {
    pollfd ready{reader.get(), POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(reader.get(), buffer, sizeof buffer);
    if (count > 0) got.append(buffer, static_cast<size_t>(count));
    // A read of 0 means every writer closed the fifo, which is mvexterm finishing the file; a
    // failed read also ends the loop.
    open = count > 0;
  }
  EXPECT_EQ(text + "END\n", got);
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(DumpTargetTest, EscGivesUpWaitingForAFifosReader) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  const std::string fifo = session.path("never.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('d', "File to write hex bytes: ", fifo));
  ASSERT_TRUE(session.screen->waitForText("Waiting for a reader of " + fifo + "; Esc gives up."))
      << session.screen->screen();
  session.screen->pressEsc();
  ASSERT_TRUE(session.screen->waitForText("Can't open that file for output."))
      << session.screen->screen();
  session.screen->pump(milliseconds(200));
  session.board.pump();
  EXPECT_EQ("", session.board.received()) << "the board was sent the request";
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(DumpTargetTest, ProgressMarksStopOverTheClosingBarOfAnyLongerListing) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(startDump(session, "long.hex")) << session.screen->screen();
  // 40 bars' worth of marks, far more than one screen line.
  const std::string text = apptest::hexListing(size_t{40} * 896);
  session.board.send("Y\r\n" + text + "> ");
  // The saved file ends in an "END" line after the listing.
  ASSERT_TRUE(session.screen->waitFor(
      [&] { return harness::readFile(session.path("long.hex")).value_or("") == text + "END\n"; },
      seconds(30)))
      << session.screen->screen();
  // The dump is over once the board's closing prompt stands last on the screen.
  ASSERT_TRUE(session.screen->waitFor([&] { return session.screen->output().ends_with("> "); }))
      << session.screen->screen();
  const std::string output = session.screen->output();
  const size_t barStart = output.find("Extracting and saving...");
  ASSERT_NE(std::string::npos, barStart);
  // Marks are counted only from the bar's start, so earlier output cannot add any. The count is
  // capped at 33, although the listing runs well past a full bar.
  EXPECT_EQ(33,
            std::count(output.begin() + static_cast<std::ptrdiff_t>(barStart), output.end(), '*'));
  // Past the bar's end, the count of bytes captured stood one space after the last mark,
  // written over in place; at the end the closing line took its place.
  const size_t saved = output.find(" Saved ", barStart);
  ASSERT_NE(std::string::npos, saved);
  size_t counts = 0;
  // Each " bytes" between the bar and " Saved " is a count written while the listing kept coming
  // after the bar was full.
  for (size_t at = output.find(" bytes", barStart); at < saved;
       at = output.find(" bytes", at + 1)) {
    ++counts;
  }
  EXPECT_GE(counts, 1u) << "no count after the full bar";
  // The closing line: the full bar, then the saved size, which is the listing plus 4 bytes for
  // "END\n".
  const std::string bar = "|" + std::string(33, '*') + " Saved " + std::to_string(text.size() + 4) +
                          " bytes to long.hex.";
  EXPECT_TRUE(session.screen->waitForText(bar)) << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(DumpTargetTest, TheCountAfterAFullBarMovesWhileTheListingComes) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(startDump(session, "count.hex")) << session.screen->screen();
  // The cursor stands on the bar's row right after the dump started, and every later check reads
  // that row.
  const int barRow = session.screen->cursorRow();
  const std::string text = apptest::hexListing(size_t{36} * 896);
  // Up to exactly the 34th multiple of 896 counted bytes (the 3 dropped ones count too).
  session.board.send("Y\r\n" + text.substr(0, 34 * 896 - 3));
  const std::string full = "|" + std::string(33, '*');
  EXPECT_TRUE(session.screen->waitFor([&] {
    // For example, 34 × 896 − 3 = 30461, so the row reads "|", 33 marks, then " 30461 bytes".
    return session.screen->row(barRow) == full + " " + std::to_string(34 * 896 - 3) + " bytes";
  })) << session.screen->row(barRow);
  // Another 896 bytes: the same row is to change in place to 31357.
  session.board.send(text.substr(34 * 896 - 3, 896));
  EXPECT_TRUE(session.screen->waitFor([&] {
    return session.screen->row(barRow) == full + " " + std::to_string(35 * 896 - 3) + " bytes";
  })) << session.screen->row(barRow);
  // Esc during the listing cancels the dump, and the rest of the board's output goes to the
  // screen.
  session.screen->pressEsc();
  ASSERT_TRUE(session.screen->waitForText("Cancelling dump, displaying remaining output."));
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

}  // namespace
}  // namespace mvex::faults
