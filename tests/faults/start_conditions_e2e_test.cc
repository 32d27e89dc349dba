// Unusual conditions at start: closed standard descriptors, a terminal type nobody knows.

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"

namespace mvex::faults {
namespace {

/// Where descriptor `fd` of process `pid` leads; empty when it is closed.
std::string descriptorTarget(pid_t pid, int fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

TEST(StartConditionsTest, ClosedStandardDescriptorsAreTakenByDevNullNotByTheSerialLine) {
  const struct {
    const char* redirection;
    int fd;
  } kCases[] = {{"<&-", 0}, {">&-", 1}, {"2>&-", 2}, {"<&- >&- 2>&-", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.redirection);
    FaultSession session({"9600", "2"}, Starter::kExec, {}, ShellSetup{"", c.redirection});
    ASSERT_TRUE(session.board.ok() && session.screen->started());
    const termios raw = session.board.lineSettings();
    session.screen->type("go\n");
    // The banner may have nowhere to go; the line's new settings show that mvexterm runs.
    ASSERT_TRUE(session.screen->waitFor([&] {
      return !sameSettings(raw, session.board.lineSettings());
    })) << session.screen->screen();
    EXPECT_EQ("/dev/null", descriptorTarget(session.screen->pid(), c.fd));
    session.board.send("echo?");
    session.screen->pump(milliseconds(300));
    session.board.pump();
    EXPECT_EQ("", session.board.received()) << "the program wrote to the serial line";
  }
}

TEST(StartConditionsTest, UnknownTerminalTypeIsDrivenAsAnsiAndSaysSo) {
  harness::SessionOptions options;
  options.env = {{"TERM", "mvex-no-such-terminal"}};
  FaultSession session({"9600", "2"}, Starter::kExec, options);
  ASSERT_TRUE(session.go()) << session.screen->screen();
  // Row 1 holds the "go" that let the program start.
  EXPECT_EQ("Unknown terminal type \"mvex-no-such-terminal\": using ANSI.", session.screen->row(2));
  EXPECT_EQ("", session.screen->row(3));
  EXPECT_EQ("***** MORVEX TERMINAL 1.02 *****", session.screen->row(4));
  session.board.send("AB\x1b[2JC|");
  ASSERT_TRUE(session.screen->waitForText("|")) << session.screen->screen();
  EXPECT_EQ("AB\uF01B[2JC|", session.screen->row(9)) << "ESC reached the screen unchanged";
  EXPECT_EQ("***** MORVEX TERMINAL 1.02 *****", session.screen->row(4)) << "the screen was cleared";
  session.screen->pressKey(VTERM_KEY_UP);
  session.screen->pressKey(VTERM_KEY_DEL);
  ASSERT_TRUE(session.board.waitReceived(4));
  EXPECT_EQ("\xFF\x48\xFF\x53", session.board.received());
  // The progress bar is drawn with cursor addressing: its first mark stands in column 2.
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('d', "File to write hex bytes: ", "bar.hex"));
  ASSERT_TRUE(session.board.waitReceivedText("Y"));
  session.board.send("Y\r\n" + std::string(893, '0'));
  const std::string bar = "|*" + std::string(31, ' ') + "|";
  EXPECT_TRUE(session.screen->waitForText(bar)) << session.screen->screen();
  session.board.send(">");
  ASSERT_TRUE(session.screen->waitFor([&] {
    return harness::readFile(session.path("bar.hex")).value_or("") ==
           std::string(893, '0') + "END\n";
  })) << "the capture did not end";
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

}  // namespace
}  // namespace mvex::faults
