/*
 * Tests the start-up settings. A table checks how delay texts are parsed and rounded; others check
 * the note for a delay that is not a number, the defaults for absent or empty arguments, that only
 * the first four arguments are taken, and the banner with and without an unknown terminal type.
 * ScriptedTerminal records every printed line, each ending in "\n", in `shown`.
 */
#include "app/start_up.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/scripted_parts.h"

namespace mvex {
namespace {

// The table covers halves rounding to the even neighbour (2.5→2, 3.5→4), 0 and 0.4 both becoming
// 20, clamping at the int32 limits, and numberValue reading "&H10" as 16 and "1d2" as 100.
TEST(StartUpTest, DelayIsRoundedHalfToEvenWithZeroAndNonsenseMeaningTwenty) {
  const struct {
    const char* text;
    int32_t delay;
  } kCases[] = {
      {"", 20},
      {"0", 20},
      {"abc", 20},
      {"35", 35},
      {"2.5", 2},
      {"3.5", 4},
      {"-1", -1},
      {"-2.5", -2},
      {"0.4", 20},
      {"1e30", 2147483647},
      {"-1e30", -2147483647 - 1},
      {"nan", 20},
      {"&H10", 16},
      {"1d2", 100},
      {"echo", 20},
      {"inf", 20},
      {" 7", 7},
      {".5e1", 5},
      {"-.5e1", -5},
      {"+9", 9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.delay, delayFromText(c.text));
  }
}

TEST(StartUpTest, ADelayThatIsNoNumberIsToldOnceWithTheDefaultAndTheEchoPace) {
  const struct {
    const char* text;
    std::string note;
  } kCases[] = {
      {"echo",
       "echo: not a delay in milliseconds; using 20 ms (for pacing by the board's echo, use "
       "--pace echo)."},
      {" fast\x1b[2J",
       " fast\\x1b[2J: not a delay in milliseconds; using 20 ms (for pacing by the board's echo, "
       "use --pace echo)."},
      {"", ""},
      {"  ", ""},
      {"0", ""},
      {"25ms", ""},
      {"-1", ""},
      {"&H10", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.note, delayNote(c.text));
  }
  // "echo" is the fourth entry, commandArgument(3), so its note must follow the banner's last line
  // and blank line.
  const char* const argv[] = {"mvexterm", "COM1", "9600", "echo"};
  ScriptedTerminal terminal;
  (void)startUp(ArgumentList(4, argv), terminal);
  EXPECT_TRUE(terminal.shown.ends_with("quit\n\n" + kCases[0].note + "\n")) << terminal.shown;
}

TEST(StartUpTest, FillsDefaultsForAbsentAndEmptyArguments) {
  // With argc 3, the delay and compiler arguments are absent, and the port and rate are given as
  // empty strings; all of them must come back with their defaults.
  const char* const argv[] = {"mvexterm", "", ""};
  ScriptedTerminal terminal;
  const AppState app = startUp(ArgumentList(3, argv), terminal);
  EXPECT_EQ("", app.portName);
  EXPECT_EQ("9600", app.baudText);
  EXPECT_EQ(20, app.delayMs);
  EXPECT_EQ("mvxcomp", app.compilerCommand);
  ASSERT_TRUE(app.portSettings.has_value());
  EXPECT_EQ(9600u, app.portSettings->baudRate);
  EXPECT_EQ(Parity::None, app.portSettings->parity);
  EXPECT_EQ(8u, app.portSettings->dataBits);
  EXPECT_EQ(StopBits::One, app.portSettings->stopBits);
  EXPECT_EQ(0u, app.portSettings->cdValue);
  EXPECT_TRUE(app.portSettings->rsFlag);
  EXPECT_EQ("mvexterm.tmpbytes", app.tempFileName);
  EXPECT_EQ(32, app.progressCells);
  // 28676 / 32, truncated to 896.
  EXPECT_EQ(896, app.charsPerMark);
  EXPECT_FALSE(app.quitRequested);
}

TEST(StartUpTest, TakesTheFourArgumentsAsGiven) {
  // The sixth entry, beyond the four positional arguments, has no effect.
  const char* const argv[] = {"mvexterm", "/dev/ttyUSB0", "19200", "5", "mycc -O", "ignored"};
  ScriptedTerminal terminal;
  const AppState app = startUp(ArgumentList(6, argv), terminal);
  EXPECT_EQ("/dev/ttyUSB0", app.portName);
  EXPECT_EQ("19200", app.baudText);
  EXPECT_EQ(5, app.delayMs);
  EXPECT_EQ("mycc -O", app.compilerCommand);
}

TEST(StartUpTest, ShowsTheBannerOnTheTerminalAfterATypeDrivenAsAnsi) {
  const std::string kBanner =
      "\n***** MORVEX TERMINAL 1.02 *****\nPress reset switch for MORVEX menu\n"
      "Press Esc to show options or quit\n\n";
  const struct {
    const char* unknownType;
    std::string shown;
  } kCases[] = {
      {"", kBanner},
      {"mvex-term", "Unknown terminal type \"mvex-term\": using ANSI.\n" + kBanner},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.unknownType);
    const char* const argv[] = {"mvexterm"};
    ScriptedTerminal terminal;
    terminal.unknownType = c.unknownType;
    (void)startUp(ArgumentList(1, argv), terminal);
    EXPECT_EQ(c.shown, terminal.shown);
  }
}

}  // namespace
}  // namespace mvex
