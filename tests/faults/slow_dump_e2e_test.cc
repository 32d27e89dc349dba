// A dump file that takes its bytes slowly or not at all (a pipe nobody reads) never holds the
// keyboard, and loses nothing while it is merely slow; a terminal that reads nothing never
// keeps a fatal signal from ending mvexterm.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/unique_fd.h"
#include "tests/app/app_session.h"
#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"
#include "tests/harness/test_support.h"

namespace mvex::faults {
namespace {

constexpr size_t kPipeFull = 65536;  // what a Linux pipe holds by default

/// Starts a dump into `fileName` and waits until the board received the request.
bool startDump(FaultSession& session, const std::string& fileName) {
  return session.boardPrompt() && session.choose('d', "File to write hex bytes: ", fileName) &&
         session.screen->waitForText("Extracting and saving...") &&
         session.board.waitReceivedText("Y");
}

/// Bytes waiting in the pipe behind `reader`.
size_t bytesInPipe(int reader) {
  int count = 0;
  return ::ioctl(reader, FIONREAD, &count) == 0 ? static_cast<size_t>(count) : 0;
}

/// A FIFO in the session's folder, with a reader that is there but reads nothing yet.
UniqueFd idleReader(const std::string& fifo) {
  if (::mkfifo(fifo.c_str(), 0600) != 0) return UniqueFd();
  return UniqueFd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

/// mvexterm dumping into a FIFO whose reader is there but reads nothing yet.
class SlowDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.go()) << session.screen->screen();
    reader = idleReader(fifo);
    ASSERT_TRUE(reader.valid());
    ASSERT_TRUE(startDump(session, fifo)) << session.screen->screen();
  }

  FaultSession session;
  const std::string fifo = session.path("listing.fifo");
  UniqueFd reader;
};

/// Reads `reader` until its writer closed the pipe or 30 s passed.
std::string readToEnd(int reader) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{reader, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    if (got == 0) break;
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

TEST_F(SlowDumpTest, EscCancelsADumpIntoAPipeNobodyReads) {
  session.board.send("Y\r\n" + apptest::hexListing(2 * kPipeFull));
  // Full: most of it taken, and no more going in (a pipe's pages are not always filled up).
  ASSERT_TRUE(session.screen->waitFor([&] {
    return bytesInPipe(reader.get()) >= kPipeFull * 3 / 4;
  })) << "the pipe never filled: "
      << bytesInPipe(reader.get());
  for (size_t before = 0; before != bytesInPipe(reader.get());) {
    before = bytesInPipe(reader.get());
    session.screen->pump(milliseconds(300));
  }

  session.screen->pressEsc();

  ASSERT_TRUE(session.screen->waitForText("Cancelling dump, displaying remaining output."))
      << session.screen->screen();
  ASSERT_TRUE(session.screen->waitForText("Can't write the whole file."))
      << session.screen->screen();
  session.board.send("\r\n");
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

TEST_F(SlowDumpTest, APipeReadLateStillGetsTheWholeListing) {
  const std::string text = apptest::hexListing(3 * kPipeFull);
  session.board.send("Y\r\n" + text + ">");
  ASSERT_TRUE(session.screen->waitForText("Writing the rest of the file; Esc gives up."))
      << session.screen->screen();
  // The keyboard is alive while the file waits: a key that is not Esc changes nothing.
  session.screen->type("x");

  const std::string got = readToEnd(reader.get());

  EXPECT_EQ(text.size() + 4, got.size());
  EXPECT_TRUE(got == text + "END\n") << "the listing in the pipe differs from what was sent";
  ASSERT_TRUE(session.screen->waitForText(">")) << session.screen->screen();
  EXPECT_FALSE(session.screen->waitForText("Can't write the whole file.", milliseconds(300)));
  // The waiting line stands under the bar, so the closing line has a row of its own after it.
  const std::string saved = "Saved " + std::to_string(got.size()) + " bytes to " + fifo + ".";
  ASSERT_TRUE(session.screen->waitForText(saved)) << session.screen->screen();
  const std::string shown = session.screen->screen();
  EXPECT_NE(std::string::npos,
            shown.find("Writing the rest of the file; Esc gives up.\n" + saved + "\n>"))
      << shown;
  session.board.send("\r\n> ");
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

/// Whether process `pid` sits in a write to its standard output.
bool blockedWritingOut(pid_t pid) {
  const auto call = harness::readFile("/proc/" + std::to_string(pid) + "/syscall");
  return call.value_or("").starts_with("1 0x1 ");
}

TEST(SlowTerminalTest, SigtermEndsMvextermWhileTheTerminalReadsNothing) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
  const pid_t extern_ = session.externPid();
  ASSERT_GT(extern_, 0);
  session.screen->holdOutput(true);
  // Small pieces, each given time to reach the terminal, so that the line never fills up
  // while mvexterm already waits.
  const std::string piece(1024, 'A');
  bool blocked = false;
  for (int i = 0; i < 1024 && !blocked; ++i) {
    session.board.send(piece);
    blocked =
        session.screen->waitFor([&] { return blockedWritingOut(extern_); }, milliseconds(100));
  }
  ASSERT_TRUE(blocked) << "mvexterm never waited for the terminal";

  ASSERT_EQ(0, ::kill(extern_, SIGTERM));

  EXPECT_TRUE(harness::waitProcessGone(extern_, seconds(3))) << "mvexterm still runs";
  session.screen->holdOutput(false);
}

}  // namespace
}  // namespace mvex::faults
