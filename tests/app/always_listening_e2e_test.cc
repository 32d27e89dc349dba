// The line is read whatever mvexterm waits for: a menu's key, a question's answer, a compiler.
// A board that talks at the line's rate meanwhile loses nothing, the log has every byte, and
// the screen shows what was held, in order, once the screen is free.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/app_session.h"
#include "tests/harness/file_text.h"
#include "tests/harness/line_talker.h"
#include "tests/harness/temp_dir.h"

namespace mvex::apptest {
namespace {

// A 115200-baud line: ten bits a byte.
constexpr size_t kLineRate = 11520;
// Long enough to fill every buffer between the board and a program that does not read.
constexpr size_t kTalkLines = 1000;  // 36 bytes each: about 3 seconds at kLineRate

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
  if (state.atPrompt) ASSERT_TRUE(app.boardPrompt());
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

INSTANTIATE_TEST_SUITE_P(States, AlwaysListeningE2eTest, testing::Range<size_t>(0, 5),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(waitingStates()[info.param].name);
                         });

}  // namespace
}  // namespace mvex::apptest
