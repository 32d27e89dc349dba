// The board is unplugged and plugged back while mvexterm runs: its port is a symbolic link, as
// /dev/serial/by-id/ names are, that goes away with the device and comes back to a new one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include "io/scratch_dir.h"
#include "tests/app/app_session.h"
#include "tests/harness/board_line.h"

namespace mvex::apptest {
namespace {

/// mvexterm on a link to a board line that the test can unplug and plug back.
class ReconnectTest : public testing::Test {
 protected:
  void SetUp() override {
    link_ = scratch_.file("board");
    board_ = std::make_unique<harness::BoardLine>();
    ASSERT_TRUE(board_->ok());
    ASSERT_EQ(0, ::symlink(board_->devicePath().c_str(), link_.c_str()));
  }

  void start(std::vector<std::string> arguments = {"9600", "2"}) {
    harness::SessionOptions options;
    options.argv = {MVEX_EXTERM_PATH, link_};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    screen_ = std::make_unique<harness::ScreenSession>(options);
    ASSERT_TRUE(screen_->waitForText("Press Esc")) << screen_->screen();
    ASSERT_TRUE(lineOpen());
  }

  // The line is configured: output XON/XOFF is on.
  bool lineOpen() {
    return screen_->waitFor([this] { return (board_->lineSettings().c_iflag & IXON) != 0; });
  }

  void unplug() {
    board_->closeBoardSide();
    ASSERT_EQ(0, ::unlink(link_.c_str()));
    ASSERT_TRUE(screen_->waitForText("Line lost: " + link_ + ". Waiting for it to come back..."))
        << screen_->screen();
  }

  // A new device under the same name; the board greets at once, as a reset board does, before
  // mvexterm has opened it.
  void plugBack(const std::string& greeting) {
    auto fresh = std::make_unique<harness::BoardLine>();
    ASSERT_TRUE(fresh->ok());
    board_ = std::move(fresh);
    board_->send(greeting);
    ASSERT_EQ(0, ::symlink(board_->devicePath().c_str(), link_.c_str()));
    ASSERT_TRUE(screen_->waitForText("Line back: " + link_ + ".")) << screen_->screen();
  }

  bool boardPrompt() {
    board_->send("> ");
    return screen_->waitFor([this] { return screen_->output().ends_with("> "); });
  }

  bool choose(char choice, const std::string& question, const std::string& fileName) {
    return chooseFile(*screen_, choice, question, fileName);
  }

  int quit() { return quitThroughMenu(*screen_); }

  std::string workFile(const std::string& name) const { return screen_->workDir() + "/" + name; }

  ScratchDir scratch_;
  std::string link_;
  std::unique_ptr<harness::BoardLine> board_;
  std::unique_ptr<harness::ScreenSession> screen_;
};

TEST_F(ReconnectTest, ALineLostWhileIdleComesBackWithTheBoardsFirstBytesShown) {
  start();
  board_->send("before\r\n");
  ASSERT_TRUE(screen_->waitForText("before")) << screen_->screen();
  unplug();
  screen_->type("abc");  // keys for a line that is gone go nowhere
  plugBack("MORVEX reset\r\n");
  ASSERT_TRUE(screen_->waitForText("MORVEX reset")) << screen_->screen();
  ASSERT_TRUE(lineOpen());
  screen_->type("k");
  ASSERT_TRUE(board_->waitReceivedText("k"));
  EXPECT_EQ("k", board_->received()) << "keys typed while the line was lost went out later";
  // The messages stand on lines of their own.
  const std::string shown = screen_->screen();
  EXPECT_NE(std::string::npos, shown.find("\nbefore\nLine lost: " + link_ +
                                          ". Waiting for it to come back...\n"
                                          "Line back: " +
                                          link_ + ".\nMORVEX reset\n"))
      << shown;
  EXPECT_EQ(0, quit()) << screen_->screen();
}

TEST_F(ReconnectTest, ALineLostAndBackDuringAMenuIsKeptMeanwhileAndToldOnceTheMenuCloses) {
  start();
  ASSERT_TRUE(boardPrompt());
  ASSERT_TRUE(openMenu(*screen_, "[[[ Load Dump Quit ]]] "));
  board_->closeBoardSide();
  ASSERT_EQ(0, ::unlink(link_.c_str()));
  screen_->pump(std::chrono::milliseconds(300));
  auto fresh = std::make_unique<harness::BoardLine>();
  ASSERT_TRUE(fresh->ok());
  board_ = std::move(fresh);
  ASSERT_EQ(0, ::symlink(board_->devicePath().c_str(), link_.c_str()));
  // The keeper opens the device again while the menu still waits for its key.
  ASSERT_TRUE(lineOpen()) << screen_->screen();
  board_->send("MORVEX reset\r\n");
  screen_->pump(std::chrono::milliseconds(300));
  EXPECT_EQ(std::string::npos, screen_->output().find("Line lost")) << "told over the menu";
  screen_->type("x");
  ASSERT_TRUE(screen_->waitForText("MORVEX reset")) << screen_->screen();
  const std::string shown = screen_->screen();
  EXPECT_NE(std::string::npos, shown.find("Line lost: " + link_ +
                                          ". Waiting for it to come back...\n"
                                          "Line back: " +
                                          link_ + ".\nMORVEX reset\n"))
      << shown;
  EXPECT_EQ(0, quit()) << screen_->screen();
}

TEST_F(ReconnectTest, AnUploadStopsWithItsCountAndQuitWorksWhileTheLineIsLost) {
  std::string hex = "0000: 01 02 03\n";
  for (int i = 0; i < 300; ++i) hex += "0010: 0A 0B 0C 0D\n";
  start();
  std::ofstream(workFile("big.hex"), std::ios::binary) << hex;
  ASSERT_TRUE(boardPrompt());
  ASSERT_TRUE(choose('l', "Hex or MVX file to load: ", "big.hex"));
  ASSERT_TRUE(board_->waitReceived(40));
  unplug();
  const size_t received = board_->received().size();
  ASSERT_TRUE(screen_->waitForText("Upload stopped: the line was lost after "))
      << screen_->screen();
  std::smatch match;
  const std::string output = screen_->output();
  ASSERT_TRUE(std::regex_search(
      output, match, std::regex("Upload stopped: the line was lost after ([0-9]+) bytes\\.")))
      << output;
  // What the board got, and at most the byte that was on its way as the line went.
  const size_t counted = std::stoul(match[1]);
  EXPECT_GE(counted, received);
  EXPECT_LE(counted, received + 1);
  EXPECT_EQ(0, quit()) << screen_->screen();
}

TEST_F(ReconnectTest, ADumpCutByTheLossKeepsEveryByteCapturedAndHasNoEnd) {
  start();
  ASSERT_TRUE(boardPrompt());
  ASSERT_TRUE(choose('d', "File to write hex bytes: ", "out.hex"));
  ASSERT_TRUE(board_->waitReceivedText("Y"));
  // Two bars' worth: the second mark shows that the last byte was captured. A device that is
  // unplugged loses what it had not delivered yet.
  const std::string listing = hexListing(2 * 896);
  board_->send("Y\r\n" + listing);
  ASSERT_TRUE(screen_->waitForText("|**")) << screen_->screen();
  unplug();
  ASSERT_TRUE(screen_->waitForText("Dump incomplete: the line was lost.")) << screen_->screen();
  std::ifstream in(workFile("out.hex"), std::ios::binary);
  EXPECT_EQ(listing, std::string(std::istreambuf_iterator<char>(in), {}));
  plugBack("> ");
  EXPECT_EQ(0, quit()) << screen_->screen();
}

TEST_F(ReconnectTest, ASecondMvextermOnTheSameDeviceSaysWhoHoldsIt) {
  start();
  harness::SessionOptions options;
  options.argv = {MVEX_EXTERM_PATH, link_};
  harness::ScreenSession second(options);
  const std::string reason =
      link_ + ": in use by mvexterm (pid " + std::to_string(screen_->pid()) + ")";
  EXPECT_TRUE(second.waitForText("Can't open serial port. Press any key...")) << second.screen();
  EXPECT_NE(std::string::npos, second.output().find(reason + "\r\nCan't open serial port."))
      << second.output();
  second.type("x");
  EXPECT_EQ(3, WEXITSTATUS(second.waitExit()));
  // The first one still has the line.
  board_->send("still here");
  EXPECT_TRUE(screen_->waitForText("still here")) << screen_->screen();
  EXPECT_EQ(0, quit()) << screen_->screen();
}

}  // namespace
}  // namespace mvex::apptest
