// Dump: the request, the capture into the file, the progress bar, cancel and failures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "tests/app/app_session.h"
#include "tests/app/script_support.h"
#include "tests/harness/board_process.h"
#include "tests/harness/file_text.h"
#include "tests/harness/paths.h"
#include "tests/harness/temp_dir.h"

namespace mvex::apptest {
namespace {

/// Starts a dump into `fileName` and waits until the board received the request and the
/// progress bar stands on the screen.
bool startDump(AppSession& app, const std::string& fileName) {
  // The menu offers Dump only while the board's prompt stands, so the prompt is shown first.
  if (!app.boardPrompt()) return false;
  if (!app.choose('d', "File to write hex bytes: ", fileName)) return false;
  // The bar is drawn after the request; the cursor then stands in its first cell.
  return app.screen->waitForText("Extracting and saving...") && app.board.waitReceivedText("Y") &&
         app.screen->waitFor([&] {
           // The board's received Y shows that the request got through before the test answers it.
           // The bar row is whichever row the cursor stands on.
           return app.screen->row(app.screen->cursorRow()).starts_with("|") &&
                  app.screen->cursorColumn() == 2;
         });
}

TEST(DumpE2eTest, CapturesTheListingExactlyAndEndsItWithEnd) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(startDump(app, "out.hex")) << app.screen->screen();
  // The listing is 29 bytes; with the END and newline that mvexterm adds, the file holds the 33
  // bytes the bar line reports.
  const std::string hex = "0000: 01 02 0A FF\r\n0004: 3C\r\n";
  // The first three bytes, Y CR LF, are dropped, and the > ends the capture without going into the
  // file.
  app.board.send("Y\r\n" + hex + "> ");
  ASSERT_TRUE(app.screen->waitFor([&] { return app.readFile("out.hex").ends_with("END\n"); }))
      << app.screen->screen();
  EXPECT_EQ(hex + "END\n", app.readFile("out.hex"));
  // Only the Y request went to the board.
  EXPECT_EQ("Y", app.sentToBoard());
  // The bar line with how the dump ended one space after it, then the byte that ended the
  // capture on the next line, then the board's space.
  ASSERT_TRUE(app.screen->waitFor([&] { return app.screen->output().ends_with("> "); }));
  // The cursor stands after the board's > on its own row, so the bar line is the row above.
  const int row = app.screen->cursorRow();
  EXPECT_EQ("|                                | Saved 33 bytes to out.hex.",
            app.screen->row(row - 1));
  EXPECT_EQ(">", app.screen->row(row));
  // The ">" that ended the listing counts as received: with the space after it, the board's
  // prompt stands, and Esc offers the full menu.
  app.screen->pressEsc();
  EXPECT_TRUE(app.screen->waitForText("[[[ Load Dump Quit ]]]")) << app.screen->screen();
}

TEST(DumpE2eTest, DropsThreeBytesAndEndsAtTheFirstByteOutsideHexText) {
  // Any first three bytes are dropped, even abc. The capture ends at the first byte that is not
  // accepted hex text, such as >, a lower-case a, a tab or a NUL, and END with a newline is added.
  // The explicit lengths keep the NUL inside the string.
  const struct {
    std::string fromBoard;
    std::string file;
  } kCases[] = {
      {"abc0000: 12\r\n>", "0000: 12\r\nEND\n"},
      {"Y\r\n0000: 1a 2B", "0000: 1END\n"},
      {std::string("Y\r\n0000:\t01", 10), "0000:END\n"},
      {std::string("Y\r\n00\0"
                   "00",
                   8),
       "00END\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    AppSession app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(startDump(app, "out.hex"));
    app.board.send(c.fromBoard);
    ASSERT_TRUE(app.screen->waitFor([&] { return app.readFile("out.hex").ends_with("END\n"); }))
        << app.screen->screen();
    EXPECT_EQ(c.file, app.readFile("out.hex"));
  }
}

TEST(DumpE2eTest, ProgressMarksComeAt893AcceptedBytesAndFillTheBarAt32Times896) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(startDump(app, "big.hex"));
  const int barRow = app.screen->cursorRow();
  // 32 * 896 - 3 = 28669 listing bytes. With the three dropped bytes the board sends 28672,
  // exactly 32 steps of 896 received bytes.
  const std::string text = hexListing(32 * 896 - 3);
  // 892 accepted bytes, one short of 893, must leave the bar empty.
  app.board.send("Y\r\n" + text.substr(0, 892));
  app.screen->pump(milliseconds(300));
  EXPECT_EQ("|                                |", app.screen->row(barRow));
  // The 893rd accepted byte, the 896th received, draws the first mark.
  app.board.send(text.substr(892, 1));
  ASSERT_TRUE(app.screen->waitFor([&] { return app.screen->row(barRow).starts_with("|*"); }));
  EXPECT_EQ("|*                               |", app.screen->row(barRow));
  app.board.send(text.substr(893) + "> ");
  // The saved count is the 28669 listing bytes plus the four of END and its newline, 28673; the
  // ending > is not counted.
  const std::string fullBar = "|" + std::string(32, '*') + "| Saved " +
                              std::to_string(text.size() + 4) + " bytes to big.hex.";
  EXPECT_TRUE(app.screen->waitFor([&] {
    return app.readFile("big.hex").ends_with("END\n") && app.screen->row(barRow) == fullBar;
  })) << app.screen->row(barRow);
  EXPECT_EQ(text + "END\n", app.readFile("big.hex"));
}

TEST(DumpE2eTest, EscCancelsKeepingWhatWasCapturedWithoutEnd) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(startDump(app, "part.hex"));
  // 900 bytes are past the 893 needed for the first mark, so a mark shows that part of the listing
  // was accepted before Esc.
  const std::string text = hexListing(900);
  app.board.send("Y\r\n" + text);
  ASSERT_TRUE(
      app.screen->waitFor([&] { return app.screen->screen().find("|*") != std::string::npos; }));
  app.screen->pressEsc();
  ASSERT_TRUE(app.screen->waitForText("Cancelling dump, displaying remaining output."))
      << app.screen->screen();
  app.screen->pump(milliseconds(200));
  const std::string kept = app.readFile("part.hex");
  // At least the 893 bytes behind the first mark must be in the file, as an unchanged prefix of
  // what was sent and with no END added.
  EXPECT_GE(kept.size(), 893u);
  EXPECT_EQ(text.substr(0, kept.size()), kept) << "the file must hold what was accepted so far";
  // The board's prompt no longer counts after a cancel.
  app.board.send("\r\n");
  app.screen->pump(milliseconds(100));
  app.screen->pressEsc();
  // Only Quit is offered, since no board prompt stands after the cancel.
  EXPECT_TRUE(app.screen->waitForText("[[[ Quit ]]]")) << app.screen->screen();
}

TEST(DumpE2eTest, BoardThatNeverAnswersIsCancelledWithAnEmptyFile) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(startDump(app, "none.hex"));
  // The board never answers the Y request; time passes before the cancel.
  app.screen->pump(milliseconds(300));
  app.screen->type("abc");  // keys other than Esc are dropped during the capture
  app.screen->pressEsc();
  ASSERT_TRUE(app.screen->waitForText("Cancelling dump, displaying remaining output."));
  // The file was opened before the request, so it exists, and a cancel with nothing received keeps
  // it empty.
  EXPECT_EQ("", app.readFile("none.hex"));
  EXPECT_TRUE(app.fileExists("none.hex"));
  EXPECT_EQ("Y", app.sentToBoard());
}

TEST(DumpE2eTest, UnwritablePathIsRefusedBeforeTheRequest) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(app.boardPrompt());
  // The directory does not exist, so opening the file fails; nothing goes to the board, and the
  // board's prompt is shown again.
  ASSERT_TRUE(app.choose('d', "File to write hex bytes: ", "no/such/dir/out.hex"));
  ASSERT_TRUE(app.screen->waitForText("Can't open that file for output.")) << app.screen->screen();
  ASSERT_TRUE(app.screen->waitFor([&] { return app.screen->output().ends_with("> "); }));
  EXPECT_EQ("", app.sentToBoard());
}

TEST(DumpE2eTest, FullDiskIsReportedAfterTheFileIsClosed) {
  AppSession app;
  ASSERT_TRUE(app.ready());
  // /dev/full can be opened, but every write to it fails for lack of space, so the error can only
  // appear once the captured data is written.
  ASSERT_TRUE(startDump(app, "/dev/full"));
  app.board.send("Y\r\n0000: 01 02\r\n> ");
  ASSERT_TRUE(app.screen->waitForText("Can't write the whole file.")) << app.screen->screen();
}

TEST(DumpE2eTest, ScriptedDumpIntoAFifoNobodyOpensEndsAfterTheTimeoutWithSeven) {
  harness::BoardProcess board(harness::kBoardPath);
  ASSERT_FALSE(board.path().empty());
  harness::TempDir dir;
  // mvexterm waits for a reader of the FIFO that never comes, so the half-second --timeout must
  // end the run with status 7. The 20-second bound checks that the run does not hang.
  ASSERT_EQ(0, ::mkfifo(dir.file("x.fifo").c_str(), 0600));
  const auto start = std::chrono::steady_clock::now();
  HeadlessRun run(dir.path(), {board.path(), "--timeout", "0.5", "--dump", "x.fifo"});
  EXPECT_EQ(7, run.wait()) << run.errors();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(
      "Waiting for a reader of x.fifo; Esc gives up.\n"
      "Timed out waiting for a reader of x.fifo.\n",
      run.errors());
}

TEST(DumpE2eTest, ScriptedDumpSaysOnStandardErrorWhatItSaved) {
  harness::BoardProcess board(harness::kBoardPath);
  ASSERT_FALSE(board.path().empty());
  harness::TempDir dir;
  // In a scripted run the progress and result go to standard error as text lines, and the saved
  // count must equal the file's size with END included.
  HeadlessRun run(dir.path(), {board.path(), "--dump", "all.hex"});
  ASSERT_EQ(0, run.wait()) << run.errors();
  const std::string saved = harness::readFile(dir.file("all.hex")).value_or("");
  ASSERT_TRUE(saved.ends_with("END\n")) << saved;
  EXPECT_EQ(
      "Extracting and saving...\nSaved " + std::to_string(saved.size()) + " bytes to all.hex.\n",
      run.errors());
}

}  // namespace
}  // namespace mvex::apptest
