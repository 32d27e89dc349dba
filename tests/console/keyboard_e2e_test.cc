/*
 * Checks how the console turns terminal input into keys by running the exercise program in a
 * screen session and comparing what it records. Each test feeds input through a ScreenSession,
 * waits for printed text to show the program got that far, then ends it with a plain "k" and
 * compares the recorded lines. readKeyAfter folds this flow into one string, so a failing case
 * shows either the recorded lines or the step that went wrong.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/console/exercise_session.h"

namespace mvex::harness {
namespace {

// Runs the program that reads one key with readKey once input is waiting, then one more
// key with waitKey; `press` produces the first input.
std::string readKeyAfter(const std::function<void(ScreenSession&)>& press) {
  // The second key is read with waitKey after " done" and shows what readKey left behind: the
  // typed "k" (6B) unless the first input held more bytes, as with "\x1bxyz", where "x" (78) comes
  // next.
  ScreenSession session(
      recordingOptions({"print:ready", "await-input", "readkey", "print: done", "readkeys:1"}));
  if (!session.waitForText("ready")) return "program did not start: " + session.screen();
  press(session);
  // "ready done" appears only after readKey has returned and its result was recorded, so the "k"
  // typed next cannot join the first key.
  if (!session.waitForText("ready done")) return "first key not taken: " + session.screen();
  session.type("k");
  if (session.waitExit() != 0) return "program did not end: " + session.screen();
  return results(session);
}

// Special keys come back as FF followed by a scan code, 127 and line feed become 08 and 0D, an
// unknown ESC [[ sequence is dropped and leaves "y", and a mouse report, an incomplete sequence or
// F12 give an empty key.
TEST(KeyboardTest, TurnsKeyPressesIntoKeyStrings) {
  const struct {
    const char* name;
    std::function<void(ScreenSession&)> press;
    std::string recorded;
  } kCases[] = {
      {"Esc alone", [](ScreenSession& s) { s.pressEsc(); }, "key=1B\nkeys=6B\n"},
      {"cursor up", [](ScreenSession& s) { s.pressKey(VTERM_KEY_UP); }, "key=FF48\nkeys=6B\n"},
      {"Delete", [](ScreenSession& s) { s.pressKey(VTERM_KEY_DEL); }, "key=FF53\nkeys=6B\n"},
      {"Home", [](ScreenSession& s) { s.pressKey(VTERM_KEY_HOME); }, "key=FF47\nkeys=6B\n"},
      {"Backspace 127", [](ScreenSession& s) { s.type("\x7f"); }, "key=08\nkeys=6B\n"},
      {"Enter", [](ScreenSession& s) { s.pressEnter(); }, "key=0D\nkeys=6B\n"},
      {"line feed", [](ScreenSession& s) { s.type("\n"); }, "key=0D\nkeys=6B\n"},
      {"Ctrl+Space", [](ScreenSession& s) { s.type(std::string(1, '\0')); }, "key=00\nkeys=6B\n"},
      {"Ctrl+S", [](ScreenSession& s) { s.type("\x13"); }, "key=13\nkeys=6B\n"},
      {"Esc and x in one read", [](ScreenSession& s) { s.type("\x1bxyz"); }, "key=1B\nkeys=78\n"},
      {"Linux console F3", [](ScreenSession& s) { s.type("\x1b[[C"); }, "key=FF3D\nkeys=6B\n"},
      {"unknown ESC [[ key", [](ScreenSession& s) { s.type("\x1b[[Zy"); }, "key=79\nkeys=6B\n"},
      {"mouse report", [](ScreenSession& s) { s.type("\x1b[M ab"); }, "key=\nkeys=6B\n"},
      {"incomplete sequence", [](ScreenSession& s) { s.type("\x1b["); }, "key=\nkeys=6B\n"},
      {"F12", [](ScreenSession& s) { s.type("\x1b[24~"); }, "key=\nkeys=6B\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.recorded, readKeyAfter(c.press));
  }
}

// waitKey turns the two bytes FF 48 of cursor up into 0x48FF, which is 0x48 times 256 plus 255;
// the plain "k" stays 6B.
TEST(KeyboardTest, WaitKeyGivesSpecialKeysAsScanCodeTimes256Plus255) {
  ScreenSession session(recordingOptions({"print:ready", "readkeys:2"}));
  ASSERT_TRUE(session.waitForText("ready")) << session.screen();
  session.pressKey(VTERM_KEY_UP);
  session.type("k");
  ASSERT_EQ(0, session.waitExit()) << session.screen();
  EXPECT_EQ("keys=48FF 6B\n", results(session));
}

// Skips the 8 characters of "elapsed=" and reads the milliseconds after them; atoi stops at the
// newline.
int elapsedMs(const std::string& line) { return std::atoi(line.c_str() + 8); }

TEST(KeyboardTest, SleepEndsEarlyOnAWaitingKeyThatStaysForTheNextRead) {
  // The first sleep starts with "q" already waiting and should end early; readKey then still gets
  // "q" (71), and the second sleep, with nothing waiting, runs its full 150 ms.
  ScreenSession session(recordingOptions(
      {"print:ready", "await-key", "timed-sleep:150", "readkey", "timed-sleep:150"}));
  ASSERT_TRUE(session.waitForText("ready")) << session.screen();
  session.type("q");
  ASSERT_EQ(0, session.waitExit()) << session.screen();
  const std::string recorded = results(session);
  const size_t keyLine = recorded.find("key=71\n");
  ASSERT_NE(std::string::npos, keyLine) << recorded;
  const int withKey = elapsedMs(recorded.substr(0, keyLine));
  // Adding 7 skips "key=71\n", so the second elapsed line is read from what follows it.
  const int withoutKey = elapsedMs(recorded.substr(keyLine + 7));
  EXPECT_GE(withoutKey, 150) << recorded;
  // The early sleep must be under a third of the full one: 40 ms against 150 ms passes, 60 ms
  // against 150 ms fails.
  EXPECT_LT(withKey * 3, withoutKey) << recorded;
}

}  // namespace
}  // namespace mvex::harness
