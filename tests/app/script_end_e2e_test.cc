// How a scripted session ends when a second signal comes before the first could end it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/script_support.h"
#include "tests/harness/board_line.h"
#include "tests/harness/deadline.h"
#include "tests/harness/file_text.h"
#include "tests/harness/temp_dir.h"

namespace mvex::apptest {
namespace {

// The lock files (LCK..NAME) in `folder`.
std::vector<std::string> lockFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("LCK..")) found.push_back(name);
  }
  return found;
}

TEST(ScriptEndE2eTest, ASecondSignalEndsAtOnceAndLeavesNoLockFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    harness::BoardLine board;
    harness::TempDir dir;
    ASSERT_TRUE(harness::writeFile(dir.file("prog.mvx"), "a program\n"));
    // A compiler that takes the signal passed on to it and goes on: the session gives it a
    // moment to end before it goes on ending, and the second signal comes within that moment.
    const std::string compiler =
        "trap 'touch signalled' INT TERM; echo $$ > started; (trap '' INT TERM; exec sleep 30) & "
        "wait; wait; true";
    HeadlessRun run(dir.path(), {board.devicePath(), "9600", "2", compiler, "--load", "prog.mvx"});
    const pid_t session = run.pid();
    // The prompt is offered until the compiler runs: bytes sent before the line is open are
    // flushed by the open.
    const harness::Deadline started(std::chrono::seconds(20));
    while (!harness::readFile(dir.file("started")) && !started.passed()) {
      board.send("> ");
      board.pump();
      ::usleep(20000);
    }
    ASSERT_TRUE(harness::readFile(dir.file("started"))) << run.errors();
    ASSERT_EQ(1u, lockFilesIn(dir.path()).size());

    ::kill(session, signal);
    const harness::Deadline signalled(std::chrono::seconds(10));
    while (!harness::readFile(dir.file("signalled")) && !signalled.passed()) ::usleep(2000);
    ASSERT_TRUE(harness::readFile(dir.file("signalled"))) << run.errors();
    // The first signal was taken (the compiler got it); the line and its lock are still held.
    EXPECT_EQ(1u, lockFilesIn(dir.path()).size()) << run.errors();
    ::kill(session, signal);
    EXPECT_EQ(128 + signal, run.wait());
    EXPECT_EQ(std::vector<std::string>{}, lockFilesIn(dir.path()));
    // What is left of the compiler: its job, a process group of its own.
    const std::string job = harness::readFile(dir.file("started")).value_or("");
    if (!job.empty()) (void)::kill(-std::stoi(job), SIGKILL);
  }
}

}  // namespace
}  // namespace mvex::apptest
