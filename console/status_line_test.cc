#include "console/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "console/status_capability.h"
#include "console/termcap.h"

namespace mvex {
namespace {

TEST(StatusLineTest, OnlyADescriptionWithTheStatusLineFlagHasOneAndItsBytesAreItsOwn) {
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
    Termcap termcap;
    if (!termcap.load(c.term)) GTEST_SKIP() << "no description of " << c.term;
    StatusText status(statusLineOf(termcap));
    EXPECT_EQ(!c.show.empty(), status.usable());
    EXPECT_EQ("", status.giveBackBytes(termcap));  // nothing shown yet
    EXPECT_EQ(c.show, status.showBytes(termcap, "Load: 5 of 9 bytes"));
    EXPECT_EQ(c.clear, status.clearBytes(termcap));
    EXPECT_EQ(c.clear, status.giveBackBytes(termcap));
  }
}

TEST(StatusLineTest, TheBuiltInAnsiDescriptionHasNone) {
  Termcap termcap;
  termcap.useBuiltInAnsi();
  StatusText status(statusLineOf(termcap));
  EXPECT_FALSE(status.usable());
  EXPECT_EQ("", status.showBytes(termcap, "Load"));
  EXPECT_FALSE(status.shown());
}

TEST(StatusLineTest, TextIsCutAtTheWidthBlanksALongerOneAndShowsNoControlBytes) {
  Termcap termcap;
  termcap.useBuiltInAnsi();  // the strings below hold no padding
  StatusText status({"<to>", "<from>", "", 12});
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
    EXPECT_EQ(step.bytes, status.showBytes(termcap, step.text));
  }
  // Without ds, the line is emptied.
  EXPECT_EQ("<to><from>", status.clearBytes(termcap));
  EXPECT_EQ("<to>new<from>", status.showBytes(termcap, "new"));
  // Taken away with its bytes written, the next text needs no blanks over the last one.
  status.cleared(true);
  EXPECT_FALSE(status.shown());
  EXPECT_EQ("", status.giveBackBytes(termcap));
  EXPECT_EQ("<to>a<from>", status.showBytes(termcap, "a"));
  const StatusText withDisable({"<to>", "<from>", "<ds>", 12});
  EXPECT_EQ("<ds>", withDisable.clearBytes(termcap));
}

}  // namespace
}  // namespace mvex
