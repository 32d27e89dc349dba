// Plain mode (TERM unset: no terminal to drive) waits like every other mode: no busy loop at
// any upload delay, whatever standard input is.

#include <gtest/gtest.h>

#include "tests/faults/fault_support.h"

namespace mvex::faults {
namespace {

TEST(PlainModeTest, IdleMvextermUsesNoCpuAtAnyDelayWithAnyStandardInput) {
  const struct {
    const char* name;
    ShellSetup setup;
  } kInputs[] = {
      {"stdin /dev/null", {"", "</dev/null"}},
      // The writer sleeps with the pipe open: standard input never ends and never has a byte.
      {"a pipe kept open", {"mkfifo keys.fifo; sleep 600 >keys.fifo & ", "<keys.fifo"}},
      {"the terminal", {"", ""}},
  };
  const char* const kDelays[] = {"1", "20", "100", "5000", "-1", "-5"};
  harness::SessionOptions plain;
  plain.env.push_back({"TERM", std::nullopt});
  for (const auto& input : kInputs) {
    for (const char* delay : kDelays) {
      SCOPED_TRACE(std::string(input.name) + ", delay " + delay);
      FaultSession session({"9600", delay}, Starter::kExec, plain, input.setup);
      ASSERT_TRUE(session.go()) << session.screen->screen();
      session.board.send("> ");
      ASSERT_TRUE(session.screen->waitForText("> ")) << session.screen->screen();
      // A busy loop takes the whole window's CPU, whatever its length; half a second, at ten
      // milliseconds a clock tick, tells it from an idle wait with a wide margin.
      const double share = cpuShare(session, milliseconds(500));
      ASSERT_GE(share, 0) << "mvexterm ended\n" << session.screen->screen();
      EXPECT_LT(share, 0.2) << "mvexterm spins in plain mode";
      // Still at work: the board's bytes are shown.
      session.board.send("still here");
      EXPECT_TRUE(session.screen->waitForText("still here")) << session.screen->screen();
    }
  }
}

}  // namespace
}  // namespace mvex::faults
