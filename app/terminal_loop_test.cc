#include "app/terminal_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/dump.h"
#include "app/line_loss.h"
#include "app/load.h"
#include "app/scripted_parts.h"
#include "io/scratch_dir.h"
#include "io/text.h"

namespace mvex {
namespace {

const KeyString kEscKey(1, '\x1b');

// Runs passes until the keys scripted for a menu and its question were all taken and the menu
// is closed again: each pass takes one key, as at the terminal.
void passThroughMenus(Session& session, Channels& channels, ScriptedTerminal& terminal) {
  for (int i = 0; i < 16 && (session.menus.open() || !terminal.keys.empty()); ++i) {
    terminalPass(session, channels);
  }
}

class TerminalLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    app_.delayMs = 1;
    app_.tempFileName = scratch_.file("mvexterm.tmpbytes");
  }
  // Runs passes until `done` or 2000 passes; a pass with nothing to do would wait for ever,
  // so each test scripts what it needs.
  template <typename Done>
  void runUntil(Done done) {
    for (int i = 0; i < 2000 && !done(); ++i) terminalPass(session_, channels_);
  }
  // Writes `content` into "prog.hex" and scripts the board's prompt, Esc, `choice` and the
  // file's name, so that the next pass loads it. Returns the file's path.
  std::string scriptLoad(const std::string& content, const std::string& choice = "L") {
    const std::string path = scratch_.file("prog.hex");
    std::ofstream(path, std::ios::binary) << content;
    line_.feed("> ");
    terminal_.keys = {kEscKey, choice};
    terminal_.lines = {path};
    return path;
  }
  std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ScratchDir scratch_;
  AppState app_;
  Session session_{app_};
  ScriptedTerminal terminal_;
  ScriptedLine line_;
  DataFile file_;
  Channels channels_{line_, file_, terminal_};
};

TEST_F(TerminalLoopTest, ShowsEachReceivedBlockInOneWriteWithoutZeroBytesAndTracksThePrompt) {
  const struct {
    std::vector<std::string> blocks;
    std::string shown;
    bool prompt;
  } kCases[] = {
      {{"menu\r\n> "}, "menu\r\n> ", true},     {{">", " "}, "> ", true},
      {{std::string("> \0", 3)}, "> ", true},   {{"> x"}, "> x", false},
      {{std::string(">\0\0 ", 4)}, "> ", true}, {{"\x1b\b\f"}, "\x1b\b\f", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    AppState app;
    Session session(app);
    ScriptedTerminal terminal;
    ScriptedLine line;
    Channels channels{line, file_, terminal};
    for (const std::string& block : c.blocks) {
      line.feed(block);
      const int before = terminal.prints;
      terminalPass(session, channels);
      EXPECT_EQ(before + 1, terminal.prints);
    }
    EXPECT_EQ(c.shown, terminal.shown);
    EXPECT_EQ(c.prompt, promptSeen(session));
    EXPECT_EQ("", line.sent);
  }
}

TEST_F(TerminalLoopTest, TakesAFloodInPiecesSoThatKeysAreReadBetweenThem) {
  line_.feed(std::string(kDrainLimit * 2 + 5, 'a'));
  terminal_.keys = {"k"};
  terminalPass(session_, channels_);
  EXPECT_EQ(kDrainLimit, terminal_.shown.size());
  EXPECT_EQ("k", line_.sent);
  runUntil([&] { return line_.blocks.empty(); });
  EXPECT_EQ(kDrainLimit * 2 + 5, terminal_.shown.size());
}

TEST_F(TerminalLoopTest, EscOpensTheMenuThePromptCallsFor) {
  const struct {
    std::string received;
    std::vector<KeyString> keys;
    std::string shown;
    bool quit;
  } kCases[] = {
      {"> ", {kEscKey, "q"}, "> [[[ Load Dump Quit ]]] Q\n", true},
      {"ok", {kEscKey, "Q"}, "ok\n[[[ Quit ]]] Q\n", true},
      {"> ", {kEscKey, "z"}, "> [[[ Load Dump Quit ]]] <0,3>" + blanks(23) + "<0,3>", false},
      {"ok", {kEscKey, "\xff\x48"}, "ok\n[[[ Quit ]]] <0,1>" + blanks(13) + "<4,3>", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    AppState app;
    Session session(app);
    ScriptedTerminal terminal;
    ScriptedLine line;
    Channels channels{line, file_, terminal};
    line.feed(c.received);
    terminal.keys.assign(c.keys.begin(), c.keys.end());
    passThroughMenus(session, channels, terminal);
    EXPECT_EQ(c.shown, terminal.shown);
    EXPECT_EQ(c.quit, app.quitRequested);
    EXPECT_EQ("", line.sent);
  }
}

TEST_F(TerminalLoopTest, KeysGoToTheBoardAsTheirKeyStrings) {
  terminal_.keys = {"a", "\xff\x48", "\r"};
  runUntil([&] { return terminal_.keys.empty(); });
  EXPECT_EQ("a\xff\x48\r", line_.sent);
  EXPECT_EQ("", terminal_.shown);
}

TEST_F(TerminalLoopTest, LoadsAHexFileOneStepAtATimeWithCrDroppedAndLfSentAsCr) {
  const std::string path = scriptLoad("0000: 41\r\nB\n", "l");
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_TRUE(session_.upload.running());
  EXPECT_EQ("0", line_.sent);  // the first byte goes out in the pass that started the upload
  // Keys typed meanwhile are not sent.
  terminal_.keys = {"x"};
  runUntil([&] { return !session_.upload.running(); });
  EXPECT_EQ("0000: 41\rB\r", line_.sent);
  EXPECT_EQ("> [[[ Load Dump Quit ]]] L\nHex or MVX file to load: " + path + "\n", terminal_.shown);
}

TEST_F(TerminalLoopTest, EscDuringAnUploadCancelsItWithThreeCr) {
  app_.delayMs = 100000;
  (void)scriptLoad("0000: 41 42 43 44\n");
  passThroughMenus(session_, channels_, terminal_);
  terminal_.keys = {kEscKey};
  terminalPass(session_, channels_);
  EXPECT_FALSE(session_.upload.running());
  EXPECT_EQ("0\r\r\r", line_.sent);
  EXPECT_NE(std::string::npos, terminal_.shown.find("\nCancelling upload.\n"));
}

TEST_F(TerminalLoopTest, WithDelayMinusOneEveryKeyIsAnUploadStep) {
  app_.delayMs = -1;
  (void)scriptLoad("0000: 41\n");
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_EQ("0", line_.sent);
  terminal_.keys = {"a", "b"};
  terminalPass(session_, channels_);
  terminalPass(session_, channels_);
  EXPECT_EQ("000", line_.sent);
}

TEST_F(TerminalLoopTest, ALoadShowsItsProgressOnTheStatusLineAFewTimesASecondNotOnTheScreen) {
  const std::string content = "0000: " + std::string(594, '7');
  const std::string path = scriptLoad(content);
  const TimePoint start = Clock::now();
  runUntil([&] { return session_.upload.end() == UploadEnd::kDone; });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(content, line_.sent);
  // The screen shows only the menu and the question, as without a status line.
  EXPECT_EQ("> [[[ Load Dump Quit ]]] L\nHex or MVX file to load: " + path + "\n", terminal_.shown);
  ASSERT_GE(terminal_.status.size(), 3U);  // the first, one more after 0.6 s at least, the end
  EXPECT_EQ("Load: 1 of 600 bytes", terminal_.status.front());
  EXPECT_EQ("", terminal_.status.back());
  const auto shows = static_cast<double>(terminal_.status.size() - 1);
  EXPECT_LE(shows, seconds * 4 + 2) << seconds;  // at most four a second, not one a byte
  for (size_t i = 0; i + 1 < terminal_.status.size(); ++i) {
    EXPECT_TRUE(terminal_.status[i].starts_with("Load: ")) << terminal_.status[i];
  }
}

TEST_F(TerminalLoopTest, TheStatusLineIsClearedHoweverTheLoadEnds) {
  const struct {
    const char* name;
    bool echo;
    std::function<void(ScriptedTerminal&, ScriptedLine&)> end;
  } kCases[] = {
      {"Esc", false, [](ScriptedTerminal& terminal, ScriptedLine&) { terminal.keys = {kEscKey}; }},
      {"lost line", false,
       [](ScriptedTerminal&, ScriptedLine& line) { line.end(LineEvent::kHungUp); }},
      {"wrong echo", true, [](ScriptedTerminal&, ScriptedLine& line) { line.feed("X"); }},
  };
  const std::string path = scratch_.file("prog.hex");
  std::ofstream(path, std::ios::binary) << "0000: 41 42 43 44\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AppState app;
    Session session(app);
    app.delayMs = 100000;
    app.pace.echo = c.echo;
    app.tempFileName = scratch_.file("mvexterm.tmpbytes");
    ScriptedTerminal terminal;
    ScriptedLine line;
    DataFile file;
    Channels channels{line, file, terminal};
    line.feed("> ");
    terminal.keys = {kEscKey, "L"};
    terminal.lines = {path};
    passThroughMenus(session, channels, terminal);
    ASSERT_TRUE(session.upload.running());
    EXPECT_EQ(std::vector<std::string>{"Load: 1 of 18 bytes"}, terminal.status);
    c.end(terminal, line);
    terminalPass(session, channels);
    EXPECT_FALSE(session.upload.running());
    EXPECT_EQ((std::vector<std::string>{"Load: 1 of 18 bytes", ""}), terminal.status);
    session.loadStatus.follow(session.upload, terminal, Clock::now());
    EXPECT_EQ(2U, terminal.status.size());  // taken away once
  }
}

TEST_F(TerminalLoopTest, DumpWritesTheListingAndHandsWhatFollowsItsEndToTheTerminal) {
  const std::string path = scratch_.file("dump.hex");
  line_.feed("> ");
  terminal_.keys = {kEscKey, "d"};
  terminal_.lines = {path};
  line_.answerNextWrite("Y\r\n0000: 41 42\r\n");
  line_.answerNextWrite("0002: 43\r\n> rest");
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_FALSE(session_.dump.running());
  EXPECT_EQ("Y", line_.sent);
  EXPECT_EQ("0000: 41 42\r\n0002: 43\r\nEND\n", fileText(path));
  // The closing line stands after the bar, one space after it; the ending byte on the next row.
  EXPECT_EQ("> [[[ Load Dump Quit ]]] D\nFile to write hex bytes: " + path +
                "\nExtracting and saving...\n|<+32>|<5,2><5,35> Saved 27 bytes to " + path + ".\n>",
            terminal_.shown);
  // The byte that ended the listing is shown and tracked; what followed it as well.
  EXPECT_EQ('>', session_.receiver.prompt.lastChar());
  terminal_.keys = {"k"};
  terminalPass(session_, channels_);
  EXPECT_TRUE(terminal_.shown.ends_with(".\n> rest")) << terminal_.shown;
  EXPECT_EQ('t', session_.receiver.prompt.lastChar());
}

TEST_F(TerminalLoopTest, AListingThatEndsWithThePromptIsFollowedByTheFullMenu) {
  const std::string path = scratch_.file("dump.hex");
  line_.feed("> ");
  terminal_.keys = {kEscKey, "d"};
  terminal_.lines = {path};
  line_.answerNextWrite("Y\r\n0000: 41\r\n> ");
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_EQ("0000: 41\r\nEND\n", fileText(path));
  terminalPass(session_, channels_);  // the space after the ">" that ended the listing
  EXPECT_TRUE(promptSeen(session_));
  const std::string before = terminal_.shown;
  terminal_.keys = {kEscKey, "q"};
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_EQ("[[[ Load Dump Quit ]]] Q\n", terminal_.shown.substr(before.size()));
}

TEST_F(TerminalLoopTest, TheTerminalIsAskedWhereTheCursorIsOnlyWhileTheReceiverReadsTheLine) {
  // A terminal may take its time to answer where the cursor is; meanwhile the board goes on
  // talking, and only the receiver, while the screen is busy, reads the line. So the menus, the
  // question and the dump's bar ask only then (a listing's count and closing line not at all).
  std::vector<bool> busyAtQuery;
  terminal_.onCursorQuery = [&] { busyAtQuery.push_back(session_.receiver.screenBusy); };
  const std::string path = scratch_.file("dump.hex");
  std::string listing;
  for (size_t i = 0; listing.size() < 896 * 36; ++i) listing += (i % 16 == 15) ? '\n' : 'A';
  line_.feed("> ");
  terminal_.keys = {kEscKey, "z", kEscKey, "D"};
  terminal_.lines = {path};
  line_.answerNextWrite("Y\r\n" + listing + "> ");
  for (int key = 0; key < 4; ++key) terminalPass(session_, channels_);
  // Said while the question is open: shown before the request, never captured.
  line_.feed("hi");
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_NE(std::string::npos, terminal_.shown.find("hi\nExtracting and saving...\n"))
      << terminal_.shown;
  line_.feed("ok");
  terminal_.keys = {kEscKey, "z"};
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_EQ(listing + "END\n", fileText(path));
  EXPECT_TRUE(terminal_.shown.ends_with("ok\n[[[ Quit ]]] <0,1>" + blanks(13) + "<4,3>"))
      << terminal_.shown;
  // Two full menus, the short one (opened and closed), the line before the request, the bar.
  EXPECT_GE(busyAtQuery.size(), 6u);
  EXPECT_EQ(std::vector<bool>(busyAtQuery.size(), true), busyAtQuery);
}

TEST_F(TerminalLoopTest, OnceTheBarIsFullTheCountStandsAfterItWrittenOverEvery896Bytes) {
  const std::string path = scratch_.file("dump.hex");
  std::string listing;
  for (size_t i = 0; listing.size() < 896 * 36; ++i) listing += (i % 16 == 15) ? '\n' : 'A';
  listing.resize(896 * 36);
  const std::string sent = "Y\r\n" + listing + ">";
  line_.feed("> ");
  terminal_.keys = {kEscKey, "D"};
  terminal_.lines = {path};
  for (size_t at = 0; at < sent.size(); at += 896) line_.answerNextWrite(sent.substr(at, 896));
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_EQ(listing + "END\n", fileText(path));
  // Each block ends on a multiple of 896 counted bytes: the count is the bytes in the file.
  const std::string bar = "|<+32>|<5,2>" + std::string(33, '*');
  // The bar's row is asked once, as it is drawn (the scripted terminal answers 5).
  const std::string counts = "<5,35> 30461 bytes<5,35> 31357 bytes<5,35> 32253 bytes";
  const std::string saved =
      "<5,35> Saved " + std::to_string(listing.size() + 4) + " bytes to " + path + ".\n>";
  EXPECT_TRUE(terminal_.shown.ends_with(bar + counts + saved)) << terminal_.shown;
}

TEST_F(TerminalLoopTest, DumpMarksComeEvery896BytesUpToTheBarsEndHoweverTheBlocksFall) {
  const struct {
    size_t listing;
    size_t block;
    size_t marks;
  } kCases[] = {
      {892, 7, 0},          {893, 1, 1},          {894, 896, 1},         {896 * 5, 895, 5},
      {896 * 6 - 3, 13, 6}, {896 * 40, 1000, 33}, {896 * 40, 65536, 33},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.listing) + " in blocks of " + std::to_string(c.block));
    AppState app;
    Session session(app);
    ScriptedTerminal terminal;
    ScriptedLine line;
    DataFile file;
    Channels channels{line, file, terminal};
    const std::string path = scratch_.file("dump.hex");
    std::string listing;
    for (size_t i = 0; listing.size() < c.listing; ++i) listing += (i % 16 == 15) ? '\n' : 'A';
    listing.resize(c.listing);
    const std::string sent = "Y\r\n" + listing + ">";
    // The prompt is the first block the pass reads; the listing's blocks wait for the capture.
    line.feed("> ");
    terminal.keys = {kEscKey, "D"};
    terminal.lines = {path};
    for (size_t at = 0; at < sent.size(); at += c.block) {
      line.answerNextWrite(sent.substr(at, c.block));
    }
    passThroughMenus(session, channels, terminal);
    EXPECT_EQ(listing + "END\n", fileText(path));
    // The 3 dropped bytes count too: the first mark comes with the 893rd listing byte, and the
    // same count of marks comes out of dumpStep byte by byte.
    const auto shownMarks =
        static_cast<size_t>(std::count(terminal.shown.begin(), terminal.shown.end(), '*'));
    EXPECT_EQ(c.marks, shownMarks);
    int32_t count = 0;
    size_t stepMarks = 0;
    for (const char byte : "Y\r\n" + listing) {
      stepMarks += dumpStep(count, byte, 896, 33) == DumpAction::kAcceptedWithMark ? 1 : 0;
    }
    EXPECT_EQ(stepMarks, shownMarks);
  }
}

TEST_F(TerminalLoopTest, ALostLineIsToldIsNoLongerReadAndTakesOnlyEsc) {
  line_.feed("last");
  line_.end(LineEvent::kHungUp);
  terminalPass(session_, channels_);
  terminalPass(session_, channels_);
  EXPECT_TRUE(app_.lineLost);
  const int reads = line_.reads;
  // The hung-up descriptor stays ready, so a pass that still watched it would never sleep;
  // here the keys alone end the waits. Keys other than Esc go nowhere; Esc at a prompt still
  // brings the short menu, since nothing can be loaded or dumped.
  session_.receiver.prompt.shown('>');
  session_.receiver.prompt.shown(' ');
  terminal_.keys = {"a", kEscKey, "Q"};
  runUntil([&] { return app_.quitRequested; });
  EXPECT_EQ(reads, line_.reads);
  EXPECT_EQ("", line_.sent);
  EXPECT_EQ("last\nLine lost: the line. Waiting for it to come back...\n\n[[[ Quit ]]] Q\n",
            terminal_.shown);
}

TEST_F(TerminalLoopTest, ALineThatComesBackIsToldAndReadAgain) {
  ScriptedKeeper keeper;
  channels_.keeper = &keeper;
  line_.end(LineEvent::kFailed);
  terminalPass(session_, channels_);
  EXPECT_EQ(1, keeper.losses);
  line_.reopen();
  keeper.comeBack();
  line_.feed("reset banner");
  terminalPass(session_, channels_);
  EXPECT_FALSE(app_.lineLost);
  terminal_.keys = {"k"};
  terminalPass(session_, channels_);
  EXPECT_EQ("k", line_.sent);
  EXPECT_EQ(
      "\nLine lost: /dev/ttyBOARD. Waiting for it to come back...\n"
      "\nLine back: /dev/ttyBOARD.\nreset banner",
      terminal_.shown);
}

TEST_F(TerminalLoopTest, AnUploadStopsWithTheCountOfBytesSentWhenTheLineIsLost) {
  app_.delayMs = 1;
  (void)scriptLoad("0000: 41 42 43 44\n");
  runUntil([&] { return line_.sent.size() == 3; });
  line_.end(LineEvent::kHungUp);
  terminalPass(session_, channels_);
  EXPECT_FALSE(session_.upload.running());
  EXPECT_FALSE(file_.isOpen());
  EXPECT_TRUE(
      terminal_.shown.ends_with("\nLine lost: the line. Waiting for it to come back...\n"
                                "\nUpload stopped: the line was lost after 3 bytes.\n"))
      << terminal_.shown;
}

TEST_F(TerminalLoopTest, ADumpCutByALostLineKeepsWhatCameAndHasNoEnd) {
  const std::string path = scratch_.file("dump.hex");
  line_.feed("> ");
  terminal_.keys = {kEscKey, "D"};
  terminal_.lines = {path};
  line_.answerNextWrite("Y\r\n0000: 41 42\r\n00");
  line_.endAfterAnswers(LineEvent::kHungUp);
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_FALSE(session_.dump.running());
  EXPECT_EQ("0000: 41 42\r\n00", fileText(path));
  EXPECT_TRUE(terminal_.shown.ends_with(
      "|<+32>|<5,2>\nLine lost: the line. Waiting for it to come back...\n"
      "\nDump incomplete: the line was lost.\n"))
      << terminal_.shown;
}

/// A line that keeps what it is given until it is flushed, as a network line whose socket was
/// full does; nothing is ever received.
class QueueingLine final : public Line {
 public:
  std::string queued;
  std::string sent;

  QueueingLine() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      readEnd_.reset(ends[0]);
      writeEnd_.reset(ends[1]);
    }
  }
  LineRead read(std::string&, size_t) override { return {LineEvent::kNothing, 0}; }
  ErrorNumber writeText(std::string_view text) override {
    queued += text;
    return ErrorNumber::kSuccess;
  }
  int waitFd() const override { return readEnd_.get(); }
  bool wantsWrite() const override { return !queued.empty(); }
  void flush() override { sent += std::exchange(queued, {}); }

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

TEST_F(TerminalLoopTest, ThePassSendsWhatTheLineQueuedBeforeItSleepsUnlessTheLineIsLost) {
  struct Case {
    bool lost;
    std::string sent;
    std::string queued;
  };
  const Case cases[] = {{false, "abc", ""}, {true, "", "abc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost ? "lost" : "open");
    QueueingLine line;
    ScriptedTerminal terminal;
    // A key waiting: the wait only looks, so it ends at once either way.
    terminal.keys = {"k"};
    Channels channels{line, file_, terminal};
    AppState app;
    Session session(app);
    app.lineLost = c.lost;
    ASSERT_EQ(ErrorNumber::kSuccess, line.writeText("abc"));
    EXPECT_TRUE(waitForPass(session, channels).keysMayWait);
    EXPECT_EQ(c.sent, line.sent);
    EXPECT_EQ(c.queued, line.queued);
  }
}

TEST_F(TerminalLoopTest, TheTerminalLoopEndsOnceTheTerminalIsGone) {
  terminal_.keys = {"a", "b"};
  terminal_.goneWhenKeysRunOut = true;
  runTerminal(session_, channels_);
  EXPECT_EQ("ab", line_.sent);
  EXPECT_FALSE(app_.quitRequested);
}

TEST_F(TerminalLoopTest, ADumpEndsWithWhatCameWhenTheTerminalIsGone) {
  const std::string path = scratch_.file("dump.hex");
  line_.feed("> ");
  terminal_.keys = {kEscKey, "D"};
  terminal_.lines = {path};
  terminal_.goneWhenKeysRunOut = true;
  line_.answerNextWrite("Y\r\n0000: 41 42\r\n");
  passThroughMenus(session_, channels_, terminal_);
  EXPECT_FALSE(session_.dump.running());
  EXPECT_EQ("0000: 41 42\r\n", fileText(path));
}

TEST_F(TerminalLoopTest, ATerminalGoneAtAMenuOrQuestionCancelsItTouchingNoFileAndSendingNothing) {
  const struct {
    const char* name;
    bool prompt;  ///< the board's prompt stands: the full menu
    std::vector<KeyString> keys;
    std::string shownLast;
  } kCases[] = {
      {"full menu", true, {kEscKey}, "[[[ Load Dump Quit ]]] "},
      {"short menu", false, {kEscKey}, "[[[ Quit ]]] "},
      {"Dump question", true, {kEscKey, "D"}, "D\nFile to write hex bytes: "},
      {"Load question", true, {kEscKey, "L"}, "L\nHex or MVX file to load: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AppState app;
    Session session(app);
    app.tempFileName = scratch_.file("mvexterm.tmpbytes");
    ScriptedTerminal terminal;
    ScriptedLine line;
    DataFile file;
    Channels channels{line, file, terminal};
    line.feed(c.prompt ? "> " : "text");
    terminal.keys.assign(c.keys.begin(), c.keys.end());
    terminal.goneWhenKeysRunOut = true;
    runTerminal(session, channels);
    EXPECT_TRUE(terminal.shown.ends_with(c.shownLast)) << terminal.shown;
    EXPECT_EQ("", line.sent);
    EXPECT_FALSE(session.upload.running() || session.dump.running() || app.quitRequested);
  }
}

}  // namespace
}  // namespace mvex
