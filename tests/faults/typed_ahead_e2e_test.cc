// Keys as a real terminal delivers them: an answer to a query split by a slow link, sequences
// mvexterm does not know typed ahead of text, and a character of several bytes erased in the
// Load prompt.

#include <gtest/gtest.h>

#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"

namespace mvex::faults {
namespace {

TEST(TypedAheadTest, AnAnswerSplitByASlowLinkOpensNoMenuAndSendsNothing) {
  // The test answers the position query itself: its ESC at once, the rest 300 ms later.
  harness::SessionOptions options;
  options.answerQueries = false;
  FaultSession session({"9600", "2"}, Starter::kExec, options);
  ASSERT_TRUE(session.board.ok() && session.screen->started());
  const termios raw = session.board.lineSettings();
  session.screen->type("go\n");
  ASSERT_TRUE(session.screen->waitFor(
      [&] { return session.screen->output().find("\x1b[6n") != std::string::npos; }));
  session.screen->type("\x1b");
  session.screen->pump(milliseconds(300));
  session.screen->type("[1;9R");

  ASSERT_TRUE(session.screen->waitForText("Press Esc")) << session.screen->screen();
  ASSERT_TRUE(
      session.screen->waitFor([&] { return !sameSettings(raw, session.board.lineSettings()); }));
  session.screen->pump(milliseconds(500));
  session.board.pump();
  EXPECT_EQ("", session.board.received());
  EXPECT_EQ(std::string::npos, session.screen->screen().find("[[[")) << session.screen->screen();
  ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(TypedAheadTest, UnknownSequencesTypedAheadOfTextKeepTheText) {
  const struct {
    const char* name;
    std::string typed;
    std::string sent;
  } kCases[] = {
      {"Shift+Up", "\x1b[1;2Ahello", "hello"},
      {"bracketed paste", "\x1b[200~text\x1b[201~", "text"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FaultSession session;
    ASSERT_TRUE(session.go()) << session.screen->screen();
    session.screen->type(c.typed);
    ASSERT_TRUE(session.board.waitReceivedText(c.sent)) << session.board.received();
    session.screen->pump(milliseconds(200));
    session.board.pump();
    EXPECT_EQ(c.sent, session.board.received());
    EXPECT_EQ(std::string::npos, session.screen->screen().find("[[[")) << session.screen->screen();
    ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
    EXPECT_EQ(0, session.quit()) << session.screen->screen();
  }
}

TEST(TypedAheadTest, BackspaceAfterAnAccentedLetterInTheLoadPromptErasesTheWholeLetter) {
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(harness::writeFile(session.path("caf"), "0000: 01 02\n"));
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.openMenu("[[[ Load Dump Quit ]]] ")) << session.screen->screen();
  session.screen->type("l");
  ASSERT_TRUE(session.screen->waitForText("Hex or MVX file to load: "));
  session.screen->type("caf\xc3\xa9");
  ASSERT_TRUE(session.screen->waitForText("load: caf\xc3\xa9")) << session.screen->screen();
  session.screen->pressBackspace();
  session.screen->pressEnter();

  ASSERT_TRUE(session.board.waitReceivedText("0000: 01 02\r")) << session.screen->screen();
  EXPECT_EQ(std::string::npos, session.screen->screen().find("File not found."));
}

TEST(TypedAheadTest, EscAndALetterInOneReadAreEscThenThatLetter) {
  // Typed quickly, over ssh or pasted, Esc and the menu's letter arrive in one read. ESC d is
  // written "\x1b\x64", since a "d" right after "\x1b" would be one more hex digit.
  const struct {
    const char* typed;
    const char* shown;
  } kCases[] = {{"\x1bl", "Hex or MVX file to load: "}, {"\x1b\x64", "File to write hex bytes: "}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    FaultSession session;
    ASSERT_TRUE(session.go()) << session.screen->screen();
    ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
    session.screen->type(c.typed);
    EXPECT_TRUE(session.screen->waitForText(c.shown)) << session.screen->screen();
    session.screen->pressEnter();  // no name: back at the board's prompt
    ASSERT_TRUE(session.screen->waitFor([&] { return session.screen->output().ends_with("> "); }))
        << session.screen->screen();
    session.board.pump();
    EXPECT_EQ("", session.board.received());
    EXPECT_EQ(0, session.quit()) << session.screen->screen();
  }
}

TEST(TypedAheadTest, LinuxConsoleFunctionKeysReachTheBoardAsTheirScanCodes) {
  // TERM=xterm names other strings for F1 to F5; the Linux console's ESC "[[A" to ESC "[[E"
  // are still one key each, and no letter of them reaches the board on its own.
  FaultSession session;
  ASSERT_TRUE(session.go()) << session.screen->screen();
  session.screen->type("\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[Ex");
  const std::string sent = "\xff\x3b\xff\x3c\xff\x3d\xff\x3e\xff\x3fx";
  ASSERT_TRUE(session.board.waitReceivedText("x")) << session.board.received();
  session.screen->pump(milliseconds(200));
  session.board.pump();
  EXPECT_EQ(sent, session.board.received());
  ASSERT_TRUE(session.boardPrompt()) << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

}  // namespace
}  // namespace mvex::faults
