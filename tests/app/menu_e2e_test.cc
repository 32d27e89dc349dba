// Start-up, the menus and the ways out of the program, on a real terminal.

#include <gtest/gtest.h>

#include "tests/app/app_session.h"

namespace mvex::apptest {
namespace {

// Rows are counted from 1. Rows 1 and 5 are the blank lines around the three banner lines, so the
// line message is expected on row 6 and the cursor at the start of row 7.
TEST(StartE2eTest, ShowsTheFiveLineBannerAndEndsWithStatusZeroAfterQuit) {
  AppSession app;
  // Nothing else is read until ready() holds. On failure, the screen dump shows what was drawn
  // instead.
  ASSERT_TRUE(app.ready()) << app.screen->screen();
  const std::vector<std::string> banner = {"", "***** MORVEX TERMINAL 1.02 *****",
                                           "Press reset switch for MORVEX menu",
                                           "Press Esc to show options or quit", ""};
  // The banner vector is indexed from 0 and rows from 1, hence row - 1. Streaming row into the
  // failure names the row that differed.
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(banner[row - 1], app.screen->row(row)) << row;
  // Below the banner, the line opened and its settings.
  ASSERT_TRUE(app.screen->waitForText("Connected: ")) << app.screen->screen();
  // The expected text is built from app.board.devicePath() at run time and compared whole, closing
  // period included.
  EXPECT_EQ("Connected: " + app.board.devicePath() + " at 9600 8N1.", app.screen->row(6));
  // The cursor is awaited rather than read once, since it reaches row 7, column 1 only after the
  // message and its line end are drawn.
  EXPECT_TRUE(app.screen->waitFor([&] {
    return app.screen->cursorRow() == 7 && app.screen->cursorColumn() == 1;
  })) << app.screen->cursorRow()
      << "," << app.screen->cursorColumn();
  // Leaving through quit() must give status 0. The screen is printed if it does not.
  EXPECT_EQ(0, app.quit()) << app.screen->screen();
}

// No rate follows the port here. Only the message rows and the fact that the program still waits
// are checked.
TEST(StartE2eTest, NamedPortThatCannotOpenSaysSoAndEndsAfterAKey) {
  harness::SessionOptions options;
  options.argv = {MVEX_EXTERM_PATH, "/nonexistent/ttyNONE"};
  harness::ScreenSession screen(options);
  ASSERT_TRUE(screen.waitForText("Can't open serial port. Press any key...")) << screen.screen();
  EXPECT_EQ("Press Esc to show options or quit", screen.row(4));
  EXPECT_EQ("/nonexistent/ttyNONE: no such device", screen.row(6));
  EXPECT_EQ("Can't open serial port. Press any key...", screen.row(7));
  // Two hundred milliseconds pass with no key. A waitExit result of -1 after that means the
  // process is still running, waiting for its key.
  screen.pump(milliseconds(200));
  EXPECT_EQ(-1, screen.waitExit(milliseconds(100))) << "ended before a key was pressed";
}

// The same unopenable port, now with a rate. Any key, here x, ends the run, and the status must be
// 3.
TEST(StartE2eTest, FailurePathEndsWithStatusThreeOnAKey) {
  harness::SessionOptions options;
  options.argv = {MVEX_EXTERM_PATH, "/nonexistent/ttyNONE", "9600"};
  harness::ScreenSession screen(options);
  ASSERT_TRUE(screen.waitForText("Press any key...")) << screen.screen();
  screen.type("x");
  const int status = screen.waitExit();
  // WEXITSTATUS is meaningful only when WIFEXITED holds, not when a signal ended the process.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(3, WEXITSTATUS(status));
}

// Each option runs in its own session. Its output must name mvexterm and must not hold the banner,
// so neither option reaches the terminal screen.
TEST(StartE2eTest, HelpAndVersionPrintAndEndWithStatusZero) {
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    harness::SessionOptions options;
    options.argv = {MVEX_EXTERM_PATH, option};
    harness::ScreenSession screen(options);
    const int status = screen.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, screen.output().find("mvexterm")) << screen.output();
    EXPECT_EQ(std::string::npos, screen.output().find("MORVEX TERMINAL")) << screen.output();
  }
}

// Run twice, closing the menu once with x and once with the Up key, so that both a printable key
// and a special key are shown to close it.
TEST(MenuE2eTest, FullMenuDismissedByAnyOtherKeyRestoresTheLineAndSendsNothing) {
  for (const bool arrow : {false, true}) {
    SCOPED_TRACE(arrow ? "arrow key" : "x");
    AppSession app;
    ASSERT_TRUE(app.ready());
    // After the board's text, its prompt stands on row 8, and the full menu is drawn after it on
    // that same row.
    ASSERT_TRUE(app.boardPrompt("hello\r\n"));
    app.screen->pressEsc();
    ASSERT_TRUE(app.screen->waitForText("[[[ Load Dump Quit ]]]")) << app.screen->screen();
    EXPECT_EQ("> [[[ Load Dump Quit ]]]", app.screen->row(8));
    if (arrow) {
      app.screen->pressKey(VTERM_KEY_UP);
    } else {
      app.screen->type("x");
    }
    // The menu is blanked and the cursor stands right after the prompt again.
    EXPECT_TRUE(app.screen->waitFor([&] {
      // Row 8 reads just ">" while the cursor stands at column 3, after the prompt's space. So the
      // menu text was erased, not merely moved past.
      return app.screen->row(8) == ">" && app.screen->cursorRow() == 8 &&
             app.screen->cursorColumn() == 3;
    })) << app.screen->screen()
        << "\ncursor " << app.screen->cursorRow() << "," << app.screen->cursorColumn();
    // Neither closing key may reach the board.
    EXPECT_EQ("", app.sentToBoard());
  }
}

// Each case sends bytes from the board, waits until they are the last thing shown, then presses
// Esc. Load and Dump appear only while the last bytes form the prompt: a zero byte between '>' and
// its space is skipped, but a line end after the prompt, or no prompt at all, leaves only Quit.
TEST(MenuE2eTest, PromptIsSeenAcrossAZeroByteButNotAfterAnotherByte) {
  const struct {
    std::string fromBoard;
    std::string shown;
    std::string menu;
  } kCases[] = {
      {std::string(">\0 ", 3), "> ", "[[[ Load Dump Quit ]]]"},
      {"> \r\n", "> \r\n", "[[[ Quit ]]]"},
      {"no prompt", "no prompt", "[[[ Quit ]]]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    AppSession app;
    ASSERT_TRUE(app.ready());
    app.board.send(c.fromBoard);
    ASSERT_TRUE(app.screen->waitFor([&] {
      // ends_with makes these bytes the last ones shown before Esc, so the menu offered depends on
      // them alone.
      return app.screen->output().ends_with(onScreen(c.shown));
    })) << testing::PrintToString(app.screen->output());
    app.screen->pressEsc();
    EXPECT_TRUE(app.screen->waitForText(c.menu)) << app.screen->screen();
    // For the short menu, the longer choices must be absent from the whole screen, not just from
    // the menu row.
    if (c.menu == "[[[ Quit ]]]") {
      EXPECT_EQ(std::string::npos, app.screen->screen().find("Load Dump"));
    }
  }
}

// Thirty lines push "abc" down to row 24, the last row. The menu then has no row below it, so the
// screen has to scroll by one.
TEST(MenuE2eTest, ShortMenuAtTheBottomRowScrollsAndPutsTheCursorBack) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
  app.board.send(lines + "abc");
  ASSERT_TRUE(app.screen->waitFor([&] { return app.screen->row(24) == "abc"; }));
  app.screen->pressEsc();
  ASSERT_TRUE(app.screen->waitFor([&] { return app.screen->row(24) == "[[[ Quit ]]]"; }))
      << app.screen->screen();
  EXPECT_EQ("abc", app.screen->row(23));
  app.screen->type("l");  // Load is offered only at the board's prompt
  // The menu line is blanked and the cursor goes back behind "abc", now one row higher.
  EXPECT_TRUE(app.screen->waitFor([&] {
    // After the scroll, "abc" sits on row 23, so the cursor must come back to row 23, column 4,
    // just past its three letters, and row 24 must be blank.
    return app.screen->row(24).empty() && app.screen->cursorRow() == 23 &&
           app.screen->cursorColumn() == 4;
  })) << app.screen->screen()
      << "\ncursor " << app.screen->cursorRow() << "," << app.screen->cursorColumn();
  EXPECT_EQ("abc", app.screen->row(23));
  // A choice that the short menu does not offer closes it like any other key, and nothing is sent.
  EXPECT_EQ("", app.sentToBoard());
}

// q in the full menu must end the program with status 0 and send the board nothing. The banner
// must stay on screen, with the chosen letter echoed after the menu.
TEST(MenuE2eTest, QuitEchoesTheChoiceInUpperCaseAndEnds) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.boardPrompt());
  app.screen->pressEsc();
  ASSERT_TRUE(app.screen->waitForText("[[[ Load Dump Quit ]]]"));
  app.screen->type("q");
  const int status = app.screen->waitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("", app.board.received());
  // The terminal is given back without wiping what the session showed.
  EXPECT_EQ("***** MORVEX TERMINAL 1.02 *****", app.screen->row(2)) << app.screen->screen();
  // The key typed was a lower-case q, but the echo after the menu and its space is "Q".
  EXPECT_NE(std::string::npos, app.screen->screen().find("[[[ Load Dump Quit ]]] Q"));
}

}  // namespace
}  // namespace mvex::apptest
