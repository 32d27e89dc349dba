// The line is read whatever mvexterm waits for: a menu's key, a question's answer, a compiler.
// A board that talks at the line's rate meanwhile loses nothing, the log has every byte, and
// the screen shows what was held, in order, once the screen is free.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "io/unique_fd.h"
#include "tests/app/app_session.h"
#include "tests/app/script_support.h"
#include "tests/harness/board_line.h"
#include "tests/harness/file_text.h"
#include "tests/harness/line_talker.h"
#include "tests/harness/temp_dir.h"

namespace mvex::apptest {
namespace {

// A 115200-baud line: ten bits a byte.
constexpr size_t kLineRate = 11520;
// Long enough to fill every buffer between the board and a program that does not read.
constexpr size_t kTalkLines = 1000;  // 35 bytes each: about 3 seconds at kLineRate
// The most received bytes kept for the screen while it is busy.
constexpr size_t HeldOutputLimit = size_t{1} << 20;

/// How a state of the program is entered, and left again once the board has finished talking.
struct WaitingState {
  const char* name;
  bool atPrompt;  // the board shows its prompt first, so Esc brings the full menu
  std::function<bool(AppSession&)> enter;
  std::function<void(AppSession&)> leave;
};

std::vector<WaitingState> waitingStates() {
  return {
      {"FullMenu", true, [](AppSession& app) { return app.openMenu("[[[ Load Dump Quit ]]] "); },
       [](AppSession& app) { app.screen->type("x"); }},
      {"ShortMenu", false, [](AppSession& app) { return app.openMenu("[[[ Quit ]]] "); },
       [](AppSession& app) { app.screen->type("x"); }},
      {"LoadQuestion", true,
       [](AppSession& app) {
         if (!app.openMenu("[[[ Load Dump Quit ]]] ")) return false;
         app.screen->type("l");
         return app.screen->waitForText("Hex or MVX file to load: ");
       },
       [](AppSession& app) { app.screen->pressEnter(); }},
      {"DumpQuestion", true,
       [](AppSession& app) {
         if (!app.openMenu("[[[ Load Dump Quit ]]] ")) return false;
         app.screen->type("d");
         return app.screen->waitForText("File to write hex bytes: ");
       },
       [](AppSession& app) { app.screen->pressEnter(); }},
      {"Compile", true,
       [](AppSession& app) {
         app.writeFile("prog.mvx", "main\n");
         return app.choose('l', "Hex or MVX file to load: ", "prog.mvx") &&
                app.screen->waitForText("to compile...");
       },
       [](AppSession& app) { (void)app.screen->waitForText("Compile failed.", seconds(20)); }},
  };
}

class AlwaysListeningE2eTest : public testing::TestWithParam<size_t> {};

TEST_P(AlwaysListeningE2eTest, ABoardTalkingAtTheLinesRateLosesNothingWhileTheProgramWaits) {
  const WaitingState state = waitingStates()[GetParam()];
  SCOPED_TRACE(state.name);
  harness::TempDir dir;
  const std::string log = dir.file("line.log");
  // The compiler takes longer than the board talks, and leaves no output: the compile fails.
  AppSession app({"115200", "2", "sleep 4; false", "--log", log});
  ASSERT_TRUE(app.ready());
  if (state.atPrompt) {
    ASSERT_TRUE(app.boardPrompt());
  }
  ASSERT_TRUE(state.enter(app)) << app.screen->screen();

  const std::string payload = harness::numberedLines(kTalkLines);
  harness::LineTalker talker(app.board.boardFd(), payload, kLineRate);
  talker.finish();
  EXPECT_EQ(talker.refused(), 0u);
  state.leave(app);

  // Once the screen is free, every line stands there, in order.
  const std::string last = "L" + std::to_string(kTalkLines - 1 + 1000000).substr(1);
  ASSERT_TRUE(app.screen->waitFor([&] { return app.screen->output().find(last) != std::string::npos; }))
      << app.screen->screen();
  std::vector<int> expected(kTalkLines);
  for (size_t i = 0; i < kTalkLines; ++i) expected[i] = static_cast<int>(i);
  EXPECT_EQ(harness::lineNumbers(app.screen->output()), expected);
  EXPECT_EQ(app.quit(), 0);
  std::string logged = harness::readFile(log).value_or("");
  // The board's prompt came before the talk.
  if (state.atPrompt && logged.starts_with("> ")) logged.erase(0, 2);
  EXPECT_TRUE(logged == payload) << "the log holds " << logged.size() << " bytes of "
                                 << payload.size();
}

/// The resident memory of process `pid` in KiB, from /proc; 0 when unknown.
long residentKib(pid_t pid) {
  const std::string status = harness::readFile("/proc/" + std::to_string(pid) + "/status")
                                 .value_or("");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

TEST(AlwaysListeningFloodE2eTest, AFloodDuringAMenuIsLoggedWholeAndHeldWithinBounds) {
  harness::TempDir dir;
  const std::string log = dir.file("line.log");
  AppSession app({"115200", "2", "--log", log});
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.boardPrompt());
  ASSERT_TRUE(app.openMenu("[[[ Load Dump Quit ]]] "));
  const long before = residentKib(app.screen->pid());
  // 32 MiB as fast as the line takes it, with the menu open all the time.
  const size_t lines = 32 * 1024 * 1024 / 35;  // each numbered line is 35 bytes long
  const std::string flood = harness::numberedLines(lines);
  long most = before;
  for (size_t at = 0; at < flood.size(); at += 256 * 1024) {
    app.board.send(std::string_view(flood).substr(at, 256 * 1024));
    most = std::max(most, residentKib(app.screen->pid()));
  }
  const auto logSize = [&] {
    struct stat info {};
    return ::stat(log.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  };
  ASSERT_TRUE(app.screen->waitFor([&] { return logSize() == flood.size() + 2; }, seconds(30)))
      << "the log holds " << logSize();
  most = std::max(most, residentKib(app.screen->pid()));
  // The screen keeps 1 MiB of it; the rest is the program's own (read blocks, the log's queue).
  EXPECT_LT(most - before, 16 * 1024) << "grew from " << before << " KiB to " << most << " KiB";
  EXPECT_TRUE(harness::readFile(log).value_or("") == "> " + flood) << "the log differs";
  app.screen->type("x");
  const size_t notShown = flood.size() - HeldOutputLimit;
  const std::string said = "[" + std::to_string(notShown) +
                           " bytes not shown while waiting; the log has them]";
  ASSERT_TRUE(app.screen->waitForText(said, seconds(20))) << app.screen->screen();
  // What is shown is the newest part of the flood, whole and in order, after that line.
  const std::string last = flood.substr(flood.size() - 35, 34);
  ASSERT_TRUE(app.screen->waitFor([&] {
    return app.screen->output().find(last) != std::string::npos;
  }, seconds(20)));
  const std::string output = app.screen->output();
  const std::vector<int> shown = harness::lineNumbers(output.substr(output.find(said)));
  ASSERT_FALSE(shown.empty());
  for (size_t i = 1; i < shown.size(); ++i) ASSERT_EQ(shown[i], shown[i - 1] + 1) << i;
  EXPECT_EQ(shown.back(), static_cast<int>(lines - 1));
  EXPECT_EQ(app.quit(), 0);
}

TEST(AlwaysListeningDumpE2eTest, ALineSaidDuringTheDumpQuestionIsShownAndNeverCaptured) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.boardPrompt());
  ASSERT_TRUE(app.openMenu("[[[ Load Dump Quit ]]] "));
  app.screen->type("d");
  ASSERT_TRUE(app.screen->waitForText("File to write hex bytes: "));
  app.board.send("Board says hello\r\n");
  app.screen->pump(milliseconds(300));  // read and held while the question waits
  app.screen->type("out.hex");
  app.screen->pressEnter();
  ASSERT_TRUE(app.board.waitReceivedText("Y")) << app.screen->screen();
  const std::string hex = "0000: 01 02 0A FF\r\n0004: 3C\r\n";
  app.board.send("Y\r\n" + hex + "> ");
  ASSERT_TRUE(app.screen->waitFor([&] { return app.readFile("out.hex").ends_with("END\n"); }))
      << app.screen->screen();
  EXPECT_EQ(app.readFile("out.hex"), hex + "END\n");
  const std::string output = app.screen->output();
  const size_t hello = output.find("Board says hello");
  ASSERT_NE(hello, std::string::npos) << app.screen->screen();
  EXPECT_LT(hello, output.find("Extracting and saving...")) << app.screen->screen();
  EXPECT_EQ(app.quit(), 0);
}

/// Everything `fd` gives until its end, or until it gave nothing for `patience`.
std::string readToEnd(int fd, std::chrono::milliseconds patience) {
  std::string all;
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(patience.count())) <= 0) return all;
    char piece[65536];
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got <= 0) return all;
    all.append(piece, static_cast<size_t>(got));
  }
}

TEST(AlwaysListeningHeadlessE2eTest, AStandardOutputThatStopsTakingBytesLosesNothingOfTheLine) {
  // A session without a terminal whose standard output is not read for a while: once that and
  // the program's own output queue are full, the program waits for room there, and the receiver
  // reads the line meanwhile for the bytes' reader.
  harness::BoardLine board;
  harness::TempDir dir;
  int ends[2];
  ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
  const UniqueFd outReader(ends[0]);
  UniqueFd outWriter(ends[1]);
  (void)::fcntl(outReader.get(), F_SETPIPE_SZ, 4096);
  RunSetup setup;
  setup.outputFd = outWriter.get();
  HeadlessRun run(dir.path(), {board.devicePath(), "115200", "--log", "line.log", "--expect",
                               "END!"}, setup);
  outWriter.reset();
  // The line is configured once its output flow control is on: only then may the board talk.
  for (int i = 0; i < 200 && (board.lineSettings().c_iflag & IXON) == 0; ++i) ::usleep(10000);
  ASSERT_NE(0u, board.lineSettings().c_iflag & IXON);
  // About 9 seconds at the line's rate: far more than the pipe and the output queue hold.
  const std::string payload = harness::numberedLines(3000) + "END!";
  harness::LineTalker talker(board.boardFd(), payload, kLineRate);
  talker.finish();
  EXPECT_EQ(talker.refused(), 0u);
  const std::string output = readToEnd(outReader.get(), seconds(10));
  EXPECT_EQ(0, run.wait());
  EXPECT_TRUE(output == payload) << "standard output holds " << output.size() << " bytes of "
                                 << payload.size();
  EXPECT_TRUE(harness::readFile(dir.file("line.log")).value_or("") == payload);
}

INSTANTIATE_TEST_SUITE_P(States, AlwaysListeningE2eTest, testing::Range<size_t>(0, 5),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(waitingStates()[info.param].name);
                         });

}  // namespace
}  // namespace mvex::apptest
