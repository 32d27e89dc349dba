#include "console/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console_state.h"

namespace mvex {
namespace {

// Expansions are collected in the process-wide console object; each test leaves it as new.
class StatusLineTest : public testing::Test {
 protected:
  void TearDown() override { consoleState() = ConsoleState(); }
  ConsoleState& state = consoleState();
};

TEST_F(StatusLineTest, OnlyADescriptionWithTheStatusLineFlagHasOneAndItsBytesAreItsOwn) {
  const struct {
    const char* term;
    std::string show;   // the bytes that show "Load: 5 of 9 bytes"
    std::string clear;  // the bytes that take it away
  } kCases[] = {
      {"rxvt-unicode", "\x1b]2;Load: 5 of 9 bytes\x07", "\x1b]2;\x07"},
      {"tmux", "\x1b]0;Load: 5 of 9 bytes\x07", "\x1b]0;\x07"},
      // Descriptions without the flag: nothing is written, whatever the type suggests.
      {"xterm", "", ""},
      {"xterm-256color", "", ""},
      {"vt100", "", ""},
      {"linux", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.term);
    state = ConsoleState();
    if (!state.termcap.load(c.term)) GTEST_SKIP() << "no description of " << c.term;
    state.statusLine = statusLineOf(state.termcap);
    EXPECT_EQ(!c.show.empty(), state.statusLine.usable());
    EXPECT_EQ(c.show, statusShowBytes(state, "Load: 5 of 9 bytes"));
    EXPECT_EQ(c.clear, statusClearBytes(state));
  }
}

TEST_F(StatusLineTest, TheBuiltInAnsiDescriptionHasNone) {
  state.termcap.useBuiltInAnsi();
  state.statusLine = statusLineOf(state.termcap);
  EXPECT_FALSE(state.statusLine.usable());
  EXPECT_EQ("", statusShowBytes(state, "Load"));
}

TEST_F(StatusLineTest, TextIsCutAtTheWidthBlanksALongerOneAndShowsNoControlBytes) {
  state.termcap.useBuiltInAnsi();  // the strings below hold no padding
  state.statusLine = {"<to>", "<from>", "", 12};
  const struct {
    std::string text;
    std::string bytes;
  } kSteps[] = {
      {"Load: 123 of 4567 bytes", "<to>Load: 123 of<from>"},
      {"ab\x1b[2J", "<to>ab?[2J      <from>"},  // blanks over the rest of the longer one
      {"xyz", "<to>xyz   <from>"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.text);
    EXPECT_EQ(step.bytes, statusShowBytes(state, step.text));
  }
  // Without ds, the line is emptied.
  EXPECT_EQ("<to><from>", statusClearBytes(state));
  EXPECT_EQ("<to>new<from>", statusShowBytes(state, "new"));
  state.statusLine.disable = "<ds>";
  EXPECT_EQ("<ds>", statusClearBytes(state));
}

}  // namespace
}  // namespace mvex
