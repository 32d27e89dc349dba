// Stopping and continuing mvexterm as a job of the user's shell, alone and while the compiler
// runs. The shell here is sh with job control (-m): it starts mvexterm as its foreground job,
// says when that job stopped, waits for a line and continues it with fg.

#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/app/app_session.h"

namespace mvex::apptest {
namespace {

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool isRaw(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }

// mvexterm on the board line under a job-control shell, held back until "go" is typed so that
// the terminal's settings can be read before it starts.
struct JobSession {
  harness::BoardLine board;
  std::unique_ptr<harness::ScreenSession> screen;
  termios found{};

  explicit JobSession(const std::vector<std::string>& arguments) {
    harness::SessionOptions options;
    options.argv = {"/bin/sh", "-mc",
                    "read go; \"$0\" \"$@\"; echo JOB-STOPPED; read again; fg >/dev/null; "
                    "echo JOB-ENDED $?",
                    MVEX_EXTERM_PATH, board.devicePath()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    screen = std::make_unique<harness::ScreenSession>(options);
  }

  bool start() {
    if (!board.ok() || !screen->started()) return false;
    found = screen->terminalSettings();
    screen->type("go\n");
    return screen->waitForText("Press Esc") &&
           screen->waitFor([this] { return (board.lineSettings().c_iflag & IXON) != 0; });
  }

  // The shell's words may land anywhere on the screen the job left behind, so they are looked
  // for in what was written.
  bool shellSaid(const std::string& text) {
    return screen->waitFor([&] { return screen->output().find(text) != std::string::npos; });
  }

  bool relays(const std::string& fromBoard, const std::string& key) {
    board.send(fromBoard);
    if (!screen->waitForText(fromBoard)) return false;
    screen->type(key);
    return board.waitReceivedText(key);
  }

  int quit() {
    screen->pressEsc();
    if (!screen->waitFor([this] { return screen->output().ends_with("Quit ]]] "); })) return -1;
    screen->type("q");
    return shellSaid("JOB-ENDED 0") ? 0 : -1;
  }
};

TEST(JobControlE2eTest, CtrlZGivesTheTerminalBackAndFgTakesItOverAgain) {
  JobSession job({"9600", "2"});
  ASSERT_TRUE(job.start()) << job.screen->screen();
  ASSERT_TRUE(isRaw(job.screen->terminalSettings()));
  ASSERT_TRUE(job.relays("one ", "a")) << job.screen->screen();

  job.screen->type("\x1a");  // Ctrl+Z: SIGTSTP to the foreground job
  ASSERT_TRUE(job.shellSaid("JOB-STOPPED")) << job.screen->screen();
  EXPECT_TRUE(sameSettings(job.found, job.screen->terminalSettings()));

  job.screen->type("\n");  // the shell's read; then fg
  ASSERT_TRUE(job.screen->waitFor([&] { return isRaw(job.screen->terminalSettings()); }))
      << job.screen->screen();
  EXPECT_TRUE(job.relays("two ", "b")) << job.screen->screen();
  EXPECT_EQ(0, job.quit()) << job.screen->screen();
  EXPECT_TRUE(sameSettings(job.found, job.screen->terminalSettings()));
}

TEST(JobControlE2eTest, CtrlZDuringACompileStopsTheJobAndTheLoadGoesOnAfterFg) {
  // The compiler says it runs (in words the command line shown before it does not hold) and
  // waits for a line from the terminal before it writes its output.
  JobSession job({"9600", "2",
                  "sh -c 'printf \"%s%s\\n\" COMPI LING; read line; "
                  "printf \"0000: AA\\n\" > \"$2\"' cc"});
  ASSERT_TRUE(job.start()) << job.screen->screen();
  std::ofstream(job.screen->workDir() + "/prog.mvx") << "source\n";
  job.board.send("> ");
  ASSERT_TRUE(job.screen->waitFor([&] { return job.screen->output().ends_with("> "); }));
  job.screen->pressEsc();
  ASSERT_TRUE(job.screen->waitForText("[[[ Load Dump Quit ]]] "));
  job.screen->type("l");
  ASSERT_TRUE(job.screen->waitForText("Hex or MVX file to load: "));
  job.screen->type("prog.mvx");
  job.screen->pressEnter();
  ASSERT_TRUE(job.shellSaid("COMPILING")) << job.screen->screen();

  job.screen->type("\x1a");
  ASSERT_TRUE(job.shellSaid("JOB-STOPPED")) << job.screen->screen();
  EXPECT_TRUE(sameSettings(job.found, job.screen->terminalSettings()));
  EXPECT_EQ("", job.board.received()) << "nothing is sent while the job is stopped";

  job.screen->type("\n");  // fg: the compiler has the terminal again and reads its line
  job.screen->type("\n");
  ASSERT_TRUE(job.board.waitReceivedText("0000: AA\r")) << job.screen->screen();
  job.screen->pump(milliseconds(300));  // the pass after the last byte ends the upload
  EXPECT_EQ(0, job.quit()) << job.screen->screen();
}

}  // namespace
}  // namespace mvex::apptest
