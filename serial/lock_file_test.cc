#include "serial/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

TEST(LockFileTest, NamesTextsAndPidsFollowTheCommonForm) {
  EXPECT_EQ("LCK..ttyUSB0", lockFileName("/dev/ttyUSB0"));
  EXPECT_EQ("LCK..pts_3", lockFileName("/dev/pts/3"));
  EXPECT_EQ("LCK..tmp_x_board", lockFileName("/tmp/x/board"));
  EXPECT_EQ("      4242\n", lockFileText(4242));
  const struct {
    const char* text;
    std::optional<pid_t> pid;
  } kCases[] = {
      {"      4242\n", 4242}, {"4242", 4242},         {"4242\n", 4242},
      {"", std::nullopt},     {"  \n", std::nullopt}, {"42x\n", std::nullopt},
      {"0\n", std::nullopt},  {"-5\n", std::nullopt}, {"99999999999\n", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.pid, lockFilePid(c.text));
  }
}

TEST(LockFileTest, TakesHonoursReplacesAndReleasesLockFiles) {
  ScratchDir one;
  ScratchDir two;
  const std::vector<std::string> folders{one.path(), two.path()};
  const auto aliveOnly = [](pid_t pid) { return pid == 500; };
  const struct {
    const char* what;
    const char* inOne;  // what the first folder holds before (nullptr: nothing)
    LockOutcome outcome;
    std::vector<std::string> removed;
    bool oursAfter;  // our lock file stands in both folders
  } kCases[] = {
      {"free", nullptr, LockOutcome::kTaken, {}, true},
      {"live", "       500\n", LockOutcome::kHeld, {}, false},
      {"stale",
       "       600\n",
       LockOutcome::kTaken,
       {"Removed a stale lock: " + one.path() + "/LCK..ttyUSB0 (pid 600 is gone)"},
       true},
      {"no pid",
       "garbage",
       LockOutcome::kTaken,
       {"Removed a stale lock: " + one.path() + "/LCK..ttyUSB0 (it names no process)"},
       true},
      {"ours left behind", "       321\n", LockOutcome::kTaken, {}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string first = one.file("LCK..ttyUSB0");
    const std::string second = two.file("LCK..ttyUSB0");
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    if (c.inOne != nullptr) {
      ASSERT_TRUE(writeWholeFile(first, c.inOne));
    }
    {
      LockFile lock;
      const LockResult result = lock.acquire(folders, "/dev/ttyUSB0", 321, aliveOnly);
      EXPECT_EQ(c.outcome, result.outcome);
      EXPECT_EQ(c.removed, result.removed);
      if (c.outcome == LockOutcome::kHeld) {
        EXPECT_EQ(500, result.holder);
        EXPECT_EQ(first, result.path);
        EXPECT_EQ("       500\n", readWholeFile(first));
        EXPECT_FALSE(std::filesystem::exists(second));
      }
      if (c.oursAfter) {
        EXPECT_EQ("       321\n", readWholeFile(first));
        EXPECT_EQ("       321\n", readWholeFile(second));
        EXPECT_EQ((std::vector<std::string>{first, second}), lock.paths());
      }
    }
    // Released with the object: ours gone, another program's left alone.
    EXPECT_EQ(!c.oursAfter, std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
  }
}

TEST(LockFileTest, AFolderThatRefusesIsSkippedAndOnlyOurOwnFileIsRemoved) {
  ScratchDir open;
  ScratchDir closed;
  ASSERT_EQ(0, ::chmod(closed.path().c_str(), 0555));
  LockFile lock;
  const LockResult result =
      lock.acquire({closed.path(), open.path()}, "/dev/pts/3", 321, [](pid_t) { return false; });
  EXPECT_EQ(LockOutcome::kTaken, result.outcome);
  // A privileged test run writes in any folder; the open one holds ours in every case.
  EXPECT_EQ("       321\n", readWholeFile(open.file("LCK..pts_3")));
  // Another program took the place after an outside cleanup: it keeps its file.
  ASSERT_TRUE(writeWholeFile(open.file("LCK..pts_3"), lockFileText(777)));
  lock.release();
  EXPECT_EQ("       777\n", readWholeFile(open.file("LCK..pts_3")));
  EXPECT_TRUE(lock.paths().empty());
  (void)::chmod(closed.path().c_str(), 0755);
}

TEST(LockFileTest, LockFoldersAreTheGivenOneOrTheSystemsEachOnce) {
  ScratchDir folder;
  EXPECT_EQ(std::vector<std::string>{folder.path()}, lockFolders(folder.path()));
  EXPECT_TRUE(lockFolders(folder.file("missing")).empty());
  for (const std::string& system : lockFolders("")) {
    EXPECT_TRUE(system == "/var/lock" || system == "/run/lock") << system;
  }
  EXPECT_LE(lockFolders("").size(), 2u);
}

}  // namespace
}  // namespace mvex

namespace mvex {
namespace {

TEST(LockFileTest, AFifoInTheLocksPlaceIsNotWaitedOnButReplaced) {
  ScratchDir folder;
  const std::string path = folder.file("LCK..ttyUSB0");
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
  LockFile lock;
  const LockResult result = lock.acquire({folder.path()}, "/dev/ttyUSB0", 321);
  EXPECT_EQ(LockOutcome::kTaken, result.outcome);
  EXPECT_EQ(std::vector<std::string>{"Removed a stale lock: " + path + " (it names no process)"},
            result.removed);
  EXPECT_EQ("       321\n", readWholeFile(path));
}

}  // namespace
}  // namespace mvex
