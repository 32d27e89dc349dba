/*
 * Keeps a path in a slot, writes the file, calls unlinkExitFiles directly as a fatal-signal
 * handler would, and checks whether the file is still there.
 */
#include "io/exit_unlink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

TEST(ExitUnlinkTest, RemovesWhatIsKeptAndALockOnlyWhileItNamesThisProcess) {
  ScratchDir folder;
  const std::string self = std::to_string(::getpid());
  // The last case appends a digit to our pid: the digits read make a different number, so the lock
  // stays.
  const struct {
    const char* what;
    ExitCheck check;
    std::string text;  // what the file holds when the handler runs
    bool removed;
  } kCases[] = {
      {"our own file", ExitCheck::kAlways, "anything", true},
      {"a lock naming us", ExitCheck::kNamesThisProcess, "      " + self + "\n", true},
      {"a lock naming another", ExitCheck::kNamesThisProcess, "         1\n", false},
      {"a lock naming us and a longer pid", ExitCheck::kNamesThisProcess, "      " + self + "7\n",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.file("LCK..x");
    const int slot = keepForExit(path, c.check);
    ASSERT_GE(slot, 0);
    // Written after the path is kept, as for a lock linked into place later; the pid check reads
    // the file only when unlinkExitFiles runs.
    ASSERT_TRUE(writeWholeFile(path, c.text));
    unlinkExitFiles();
    EXPECT_EQ(!c.removed, std::filesystem::exists(path));
    std::filesystem::remove(path);
    // unlinkExitFiles already freed the slot, so this call changes nothing; the next case can take
    // the same slot.
    forgetForExit(slot);
  }
}

TEST(ExitUnlinkTest, AForgottenPathIsLeftAlone) {
  ScratchDir folder;
  const std::string path = folder.file("LCK..x");
  ASSERT_TRUE(writeWholeFile(path, "x"));
  forgetForExit(keepForExit(path));
  unlinkExitFiles();
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace mvex
