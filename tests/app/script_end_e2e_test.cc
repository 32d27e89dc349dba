// How a scripted session ends when a second signal comes before the first could end it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
    // A compiler that takes its time: the session waits for it and cannot end on the first
    // signal, which only the session receives.
    const std::string compiler = dir.file("slow-compiler");
    ASSERT_TRUE(harness::writeFile(compiler, "#!/bin/sh\necho $$ > compiler.pid\nexec sleep 30\n"));
    ASSERT_EQ(0, ::chmod(compiler.c_str(), 0755));
    ASSERT_TRUE(harness::writeFile(dir.file("prog.mvx"), "a program\n"));
    HeadlessRun run(dir.path(), {board.devicePath(), "9600", "2", compiler, "--load", "prog.mvx"});
    // The prompt is offered until the compiler runs: bytes sent before the line is open are
    // flushed by the open.
    const harness::Deadline deadline(std::chrono::seconds(20));
    while (!harness::readFile(dir.file("compiler.pid")) && !deadline.passed()) {
      board.send("> ");
      board.pump();
      ::usleep(50000);
    }
    const std::string compilerPid = harness::readFile(dir.file("compiler.pid")).value_or("");
    ASSERT_FALSE(compilerPid.empty()) << run.errors();
    ASSERT_EQ(1u, lockFilesIn(dir.path()).size());

    ::kill(run.pid(), signal);
    ::usleep(300000);
    // Still waiting for the compiler, with the line and its lock held.
    EXPECT_EQ(1u, lockFilesIn(dir.path()).size()) << run.errors();
    ::kill(run.pid(), signal);
    EXPECT_EQ(128 + signal, run.wait());
    EXPECT_EQ(std::vector<std::string>{}, lockFilesIn(dir.path()));
    (void)::kill(std::stoi(compilerPid), SIGKILL);
  }
}

}  // namespace
}  // namespace mvex::apptest
