// Dump files that cannot take the listing: a pipe whose reader went away, a file past the file
// size limit, the serial line itself; and a listing longer than the progress bar.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "io/data_file.h"
#include "io/unique_fd.h"
#include "tests/app/app_session.h"
#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"

namespace mvex::faults {
namespace {

/// Starts a dump into `fileName` and waits until the board received the request.
bool startDump(FaultSession& session, const std::string& fileName) {
  return session.boardPrompt() && session.choose('d', "File to write hex bytes: ", fileName) &&
         session.screen->waitForText("Extracting and saving...") &&
         session.board.waitReceivedText("Y");
}

/// The soft file size limit of process `pid` in bytes, from /proc; 0 when unknown.
size_t fileSizeLimit(pid_t pid) {
  const auto limits = harness::readFile("/proc/" + std::to_string(pid) + "/limits");
  std::istringstream lines(limits.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Max file size")) continue;
    std::istringstream fields(line.substr(13));
    size_t soft = 0;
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
  reader.reset();
  const std::string text = apptest::hexListing(size_t{3} * DataFile::kBufferSize);
  session.board.send("Y\r\n" + text + ">");
  ASSERT_TRUE(session.screen->waitForText("Can't write the whole file.", seconds(30)))
      << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

TEST(DumpTargetTest, FilePastTheSizeLimitKeepsExactlyThePrefixThatFitAndSaysSo) {
  FaultSession session({"9600", "2"}, Starter::kExec, {}, ShellSetup{"ulimit -f 40;", ""});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  const size_t limit = fileSizeLimit(session.screen->pid());
  ASSERT_GT(limit, size_t{DataFile::kBufferSize}) << "no file size limit was set";
  ASSERT_TRUE(startDump(session, "big.hex")) << session.screen->screen();
  const std::string text = apptest::hexListing(limit * 2);
  session.board.send("Y\r\n" + text + ">");
  ASSERT_TRUE(session.screen->waitForText("Can't write the whole file.", seconds(30)))
      << session.screen->screen();
  const std::string kept = harness::readFile(session.path("big.hex")).value_or("");
  EXPECT_EQ(limit, kept.size());
  EXPECT_EQ(text.substr(0, limit), kept) << "the file holds the listing's first bytes";
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

TEST(DumpTargetTest, TheSerialLineItselfIsRefusedAsDumpFile) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('d', "File to write hex bytes: ", session.board.devicePath()));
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
  ASSERT_TRUE(session.screen->waitFor(
      [&] { return harness::readFile(session.path("long.hex")).value_or("") == text + "END\n"; },
      seconds(30)))
      << session.screen->screen();
  ASSERT_TRUE(session.screen->waitFor([&] { return session.screen->output().ends_with("> "); }))
      << session.screen->screen();
  const std::string output = session.screen->output();
  const size_t barStart = output.find("Extracting and saving...");
  ASSERT_NE(std::string::npos, barStart);
  EXPECT_EQ(33,
            std::count(output.begin() + static_cast<std::ptrdiff_t>(barStart), output.end(), '*'));
  const std::string bar = "|" + std::string(33, '*');
  EXPECT_TRUE(session.screen->waitForText(bar)) << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

}  // namespace
}  // namespace mvex::faults
