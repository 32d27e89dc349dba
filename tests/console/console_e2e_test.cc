#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/console/exercise_session.h"

namespace mvex::harness {
namespace {

TEST(ConsoleOutputTest, EscapeBytesShowAsAGlyphAndDoNotClearTheScreen) {
  ScreenSession session(exerciseOptions(
      {"print:first", "newline", "print:\\e[2J", "newline", "print:ready", "hold"}));
  ASSERT_TRUE(session.waitForText("ready")) << session.screen();
  EXPECT_EQ("first", session.row(1));
  EXPECT_EQ("\xef\x80\x9b[2J", session.row(2));  // U+F01B then the rest as text
  EXPECT_EQ(0xF01Bu, session.cell(2, 1));
  session.type("k");
  EXPECT_EQ(0, session.waitExit());
}

TEST(ConsoleOutputTest, BackspaceAfterTwoLettersLeavesThemAndAGlyph) {
  ScreenSession session(
      exerciseOptions({"print:ab\\b", "print:@", "newline", "print:ready", "hold"}));
  ASSERT_TRUE(session.waitForText("ready")) << session.screen();
  EXPECT_EQ("ab\xef\x80\x88@", session.row(1));
  EXPECT_EQ(0xF008u, session.cell(1, 3));
  session.type("k");
  EXPECT_EQ(0, session.waitExit());
}

TEST(ConsoleOutputTest, LocateMovesOnlyToValidPositionsAndKeepsZeroCoordinates) {
  const struct {
    std::string locate;
    int row, column;
  } kCases[] = {
      {"locate:5,10,1", 5, 10},  // valid
      {"locate:0,81,1", 3, 7},   // column past the screen: stays
      {"locate:-1,5,1", 3, 7},   // negative row: stays
      {"locate:25,5,1", 3, 7},   // below the text view: stays
      {"locate:0,1,1", 3, 1},    // keeps the row
      {"locate:9,0,1", 9, 7},    // keeps the column
      {"locate:0,0,1", 3, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locate);
    ScreenSession session(exerciseOptions(
        {"locate:3,7,1", c.locate, "print:@", "locate:20,1,1", "print:ready", "hold"}));
    ASSERT_TRUE(session.waitForText("ready")) << session.screen();
    EXPECT_EQ(std::make_pair(c.row, c.column), findCell(session, '@')) << session.screen();
    session.type("k");
    EXPECT_EQ(0, session.waitExit());
  }
}

TEST(ConsoleOutputTest, SkipColumnsMovesWithoutWritingAndWrapsToTheNextLine) {
  const std::string line(70, '.');
  ScreenSession session(exerciseOptions(
      {"print:" + line, "locate:1,2,1", "skip:32", "print:@", "locate:5,1,1", "print:" + line,
       "locate:5,60,1", "skip:32", "print:#", "locate:20,1,1", "print:ready", "hold"}));
  ASSERT_TRUE(session.waitForText("ready")) << session.screen();
  std::string expected = line;
  expected[33] = '@';
  EXPECT_EQ(expected, session.row(1));
  EXPECT_EQ(line, session.row(5));
  EXPECT_EQ(std::make_pair(6, 12), findCell(session, '#')) << session.screen();
  EXPECT_EQ("           #", session.row(6));
  session.type("k");
  EXPECT_EQ(0, session.waitExit());
}

TEST(ConsoleOutputTest, CursorQueriesReportTheTerminalsPosition) {
  ScreenSession session(
      recordingOptions({"locate:4,9,1", "col", "row", "print:abc", "col", "print:ready", "hold"}));
  ASSERT_TRUE(session.waitForText("ready")) << session.screen();
  session.type("k");
  EXPECT_EQ(0, session.waitExit());
  EXPECT_EQ("col=9\nrow=4\ncol=12\n", results(session));
}

TEST(ConsoleOutputTest, SilentTerminalFallsBackToTheTrackedPositionAndFinishes) {
  SessionOptions options =
      recordingOptions({"print:abc", "col", "print:de\\nxy", "col", "row", "print:ready", "hold"});
  options.answerQueries = false;
  ScreenSession session(std::move(options));
  ASSERT_TRUE(session.waitForText("xyready", std::chrono::seconds(20))) << session.screen();
  EXPECT_EQ("abcde", session.row(1));
  session.type("k");
  ASSERT_EQ(0, session.waitExit(std::chrono::seconds(20))) << session.screen();
  EXPECT_EQ("col=4\ncol=3\nrow=2\n", results(session));
}

// How many position queries the program wrote so far.
size_t positionQueries(const ScreenSession& session) {
  size_t count = 0;
  const std::string output = session.output();
  for (size_t at = output.find("\x1b[6n"); at != std::string::npos;
       at = output.find("\x1b[6n", at + 1)) {
    ++count;
  }
  return count;
}

// The number after `name=` in the results; -1 when there is none.
long resultNumber(const std::string& text, const std::string& name) {
  const size_t at = text.find(name + "=");
  return at == std::string::npos ? -1
                                 : std::strtol(text.c_str() + at + name.size() + 1, nullptr, 10);
}

// A terminal that answers late is asked again and given 1 s; a query under way for that long
// is what the signals below arrive during.
void startSlowQuery(ScreenSession& session) {
  ASSERT_TRUE(session.waitForText("ready", std::chrono::seconds(20))) << session.screen();
  const size_t before = positionQueries(session);
  session.type("\x1b[1;1R");  // the late answer to the query at the start
  ASSERT_TRUE(session.waitFor([&] { return positionQueries(session) > before; }))
      << "not asked again";
}

TEST(ConsoleOutputTest, AnEndSignalDuringAQueryEndsItAndTheCallerGoesOn) {
  SessionOptions options =
      recordingOptions({"defer-end", "print:ready", "await-input", "timed-col", "hold"});
  options.answerQueries = false;
  ScreenSession session(std::move(options));
  startSlowQuery(session);
  ASSERT_EQ(0, ::kill(session.pid(), SIGTERM));
  ASSERT_EQ(0, session.waitExit(std::chrono::seconds(20))) << session.screen();
  const std::string text = results(session);
  EXPECT_EQ(6, resultNumber(text, "col")) << text;  // as tracked: after "ready"
  // The query ends with the signal, not at its 1 s limit.
  const long elapsed = resultNumber(text, "elapsed");
  EXPECT_GE(elapsed, 0) << text;
  EXPECT_LT(elapsed, 500) << text;
}

TEST(ConsoleOutputTest, AWindowChangeDuringAQueryKeepsItsAnswerAndIsTakenAfterwards) {
  SessionOptions options =
      recordingOptions({"print:ready", "await-input", "timed-col", "print:done", "hold"});
  options.answerQueries = false;
  ScreenSession session(std::move(options));
  startSlowQuery(session);
  const size_t asked = positionQueries(session);
  ASSERT_EQ(0, ::kill(session.pid(), SIGWINCH));
  session.pump(std::chrono::milliseconds(100));
  session.type("\x1b[3;17R");
  // The window change makes the console learn the position anew once the query is answered.
  EXPECT_TRUE(session.waitFor([&] { return positionQueries(session) > asked; }))
      << "window change not taken";
  ASSERT_TRUE(session.waitForText("done", std::chrono::seconds(20))) << session.screen();
  session.type("k");
  ASSERT_EQ(0, session.waitExit(std::chrono::seconds(20))) << session.screen();
  EXPECT_EQ(17, resultNumber(results(session), "col")) << results(session);
}

TEST(ConsoleOutputTest, ALateAnswerMakesTheConsoleAskAgain) {
  // The terminal answers nothing by itself: the query at the start goes unanswered, then an
  // answer comes late, and the next position wanted is asked for again and answered.
  SessionOptions options = recordingOptions({"print:ready", "await-input", "col", "hold"});
  options.answerQueries = false;
  ScreenSession session(std::move(options));
  ASSERT_TRUE(session.waitForText("ready", std::chrono::seconds(20))) << session.screen();
  const auto queries = [&session] {
    size_t count = 0;
    const std::string output = session.output();
    for (size_t at = output.find("\x1b[6n"); at != std::string::npos;
         at = output.find("\x1b[6n", at + 1)) {
      ++count;
    }
    return count;
  };
  const size_t before = queries();
  ASSERT_GE(before, 1U);
  session.type("\x1b[1;1R");  // the late answer to the query at the start
  ASSERT_TRUE(session.waitFor([&] { return queries() > before; })) << "not asked again";
  session.type("\x1b[3;17R");
  session.pump(std::chrono::milliseconds(200));
  session.type("k");
  ASSERT_EQ(0, session.waitExit(std::chrono::seconds(20))) << session.screen();
  EXPECT_EQ("col=17\n", results(session));
}

}  // namespace
}  // namespace mvex::harness
