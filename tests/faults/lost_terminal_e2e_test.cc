// A terminal that goes away (its window closed) ends mvexterm: the line is closed and its lock
// freed, the temporary file deleted, and no process stays behind to read the next session's
// bytes from the port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "io/unique_fd.h"
#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"
#include "tests/harness/test_support.h"

namespace mvex::faults {
namespace {

constexpr auto kEndWithin = seconds(2);

/// Whether another program could lock the port now, as mvexterm locks it while open.
bool portLockFree(const std::string& device) {
  const UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

/// Ends `pid` if it outlived its terminal, so that it cannot take the next test's port.
void endLeftOver(pid_t pid) {
  if (!harness::processGone(pid)) (void)::kill(pid, SIGKILL);
}

bool processRuns(FaultSession& session, const std::string& name) {
  return session.screen->waitFor([&] {
    const auto members = sessionMembers(session.screen->pid());
    return std::any_of(members.begin(), members.end(),
                       [&](pid_t pid) { return processName(pid) == name; });
  });
}

TEST(LostTerminalTest, ClosingTheWindowDuringACompileEndsMvextermAndFreesThePort) {
  // The job-control shell puts the compiler in the foreground: the hang-up reaches the
  // compiler's group and the shell, not mvexterm.
  FaultSession session({"9600", "2", "sh -c 'sleep 30' x"}, Starter::kLoginShell);
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(harness::writeFile(session.path("prog.mvx"), "PRINT 1\n"));
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('l', "Hex or MVX file to load: ", "prog.mvx"))
      << session.screen->screen();
  ASSERT_TRUE(processRuns(session, "sleep")) << session.screen->screen();
  const pid_t extern_ = session.externPid();
  ASSERT_GT(extern_, 0);
  ASSERT_FALSE(portLockFree(session.board.devicePath())) << "mvexterm holds the port's lock";
  // What a compiler wrote so far must not outlive the program.
  const std::string temporary = session.path("mvexterm.tmpbytes");
  ASSERT_TRUE(harness::writeFile(temporary, "0000: 01\n"));

  session.screen->hangUp();

  EXPECT_TRUE(harness::waitProcessGone(extern_, kEndWithin)) << "mvexterm still runs";
  EXPECT_TRUE(portLockFree(session.board.devicePath()));
  EXPECT_FALSE(harness::readFile(temporary).has_value()) << "the temporary file is left";
  endLeftOver(extern_);
}

TEST(LostTerminalTest, ClosingTheWindowInTheTerminalLoopEndsMvextermEvenWithHangUpIgnored) {
  // Started as under nohup: the hang-up signal cannot end it, the terminal's end must.
  FaultSession session({"9600", "2"}, Starter::kExec, {}, ShellSetup{"trap '' HUP;", ""});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
  const pid_t extern_ = session.externPid();
  ASSERT_GT(extern_, 0);
  ASSERT_FALSE(portLockFree(session.board.devicePath())) << "mvexterm holds the port's lock";

  session.screen->hangUp();

  EXPECT_TRUE(harness::waitProcessGone(extern_, kEndWithin)) << "mvexterm still runs";
  EXPECT_TRUE(portLockFree(session.board.devicePath()));
  endLeftOver(extern_);
}

/// Where the window is closed: the menu, or a file-name question with a name typed but not
/// confirmed.
struct OpenQuestion {
  const char* name;
  char choice;           ///< 0: the menu alone
  const char* question;  ///< shown after the choice
};

const OpenQuestion kQuestions[] = {
    {"menu", 0, ""},
    {"Dump question", 'd', "File to write hex bytes: "},
    {"Load question", 'l', "Hex or MVX file to load: "},
};

TEST(LostTerminalTest, ClosingTheWindowAtAQuestionCancelsItTouchesNoFileAndSendsNothing) {
  const std::string kept = "0000: 01 02 03\n";
  for (const bool hangUpIgnored : {false, true}) {
    for (const OpenQuestion& open : kQuestions) {
      SCOPED_TRACE(std::string(open.name) + (hangUpIgnored ? ", hang-up ignored" : ""));
      FaultSession session({"9600", "2"}, Starter::kExec, {},
                           hangUpIgnored ? ShellSetup{"trap '' HUP;", ""} : ShellSetup{});
      ASSERT_TRUE(harness::writeFile(session.path("keep.hex"), kept));
      ASSERT_TRUE(session.go()) << session.screen->screen();
      ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
      ASSERT_TRUE(session.openMenu("[[[ Load Dump Quit ]]] ")) << session.screen->screen();
      if (open.choice != 0) {
        session.screen->type(std::string(1, open.choice));
        ASSERT_TRUE(session.screen->waitForText(open.question)) << session.screen->screen();
        session.screen->type("keep.hex");
        ASSERT_TRUE(session.screen->waitForText(std::string(open.question) + "keep.hex"))
            << session.screen->screen();
      }
      const pid_t extern_ = session.externPid();
      ASSERT_GT(extern_, 0);
      const std::string temporary = session.path("mvexterm.tmpbytes");
      ASSERT_TRUE(harness::writeFile(temporary, "0000: 01\n"));

      session.screen->hangUp();

      EXPECT_TRUE(harness::waitProcessGone(extern_, kEndWithin)) << "mvexterm still runs";
      EXPECT_TRUE(portLockFree(session.board.devicePath()));
      EXPECT_EQ(kept, harness::readFile(session.path("keep.hex")).value_or("missing"));
      session.board.pump();
      EXPECT_EQ("", session.board.received()) << "sent to the board";
      EXPECT_FALSE(harness::readFile(temporary).has_value()) << "the temporary file is left";
      endLeftOver(extern_);
    }
  }
}

TEST(LostTerminalTest, ADumpFromASilentBoardEndsWithinASecondWhenTheWindowCloses) {
  // Under nohup the hang-up signal cannot end it: the terminal's end must, without another
  // byte from the board.
  FaultSession session({"9600", "2"}, Starter::kExec, {}, ShellSetup{"trap '' HUP;", ""});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
  ASSERT_TRUE(session.choose('d', "File to write hex bytes: ", "out.hex"))
      << session.screen->screen();
  ASSERT_TRUE(session.board.waitReceivedText("Y"));
  session.board.send("Y\r\n0000: 01 02");
  ASSERT_TRUE(session.screen->waitForText("|")) << session.screen->screen();
  session.screen->pump(milliseconds(200));
  const pid_t extern_ = session.externPid();
  ASSERT_GT(extern_, 0);

  session.screen->hangUp();

  EXPECT_TRUE(harness::waitProcessGone(extern_, seconds(1))) << "mvexterm still runs";
  EXPECT_TRUE(portLockFree(session.board.devicePath()));
  EXPECT_EQ("0000: 01 02", harness::readFile(session.path("out.hex")).value_or("missing"));
  endLeftOver(extern_);
}

}  // namespace
}  // namespace mvex::faults
