/*
 * Tests the lock file rules and LockFile against real folders: first the pure name, text and pid
 * rules, then acquire and release over scratch folders with a liveness check given by each test.
 * Where another user's view matters, a forked child drops to the user nobody when run as root and
 * reports through its exit status, which the parent compares. Pid 321 is passed as our own in the
 * in-process cases, and a stubbed check decides which other pids count as alive.
 */
#include "serial/lock_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

// Used only when the test runs as root, so the child sees permissions as a normal user would.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The 4 bytes of `pid` as a binary lock file holds them.
std::string binaryPid(int32_t pid) {
  // Copied in the machine's order; 4242 (0x1092) always has a zero among its four bytes, which
  // lockFilePid needs to take them as binary.
  std::string bytes(sizeof pid, '\0');
  std::memcpy(bytes.data(), &pid, sizeof pid);
  return bytes;
}

// Runs `body` in a child process as the user nobody (as this user when the test is not run by
// root: a normal user either way); its exit status, -1 when it did not end normally.
int asNormalUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Groups, then group, then user: once the user id is dropped, the group ids could no longer be
    // changed; 125 tells a failed drop apart from the codes bodies return.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(125);
    }
    ::_exit(body());
  }
  int status = 0;
  // A failed fork, a failed waitpid and a child ended by a signal all give -1.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A folder others may look into, as /var/lock is; `mode` as given.
void openUp(const ScratchDir& folder, mode_t mode) {
  // A failing ASSERT here returns only from this helper; the calling test goes on.
  ASSERT_EQ(0, ::chmod(folder.path().c_str(), mode));
}

TEST(LockFileTest, NamesAndTextFollowTheCommonForm) {
  EXPECT_EQ("LCK..ttyUSB0", lockFileName("/dev/ttyUSB0"));
  EXPECT_EQ("LCK..pts_3", lockFileName("/dev/pts/3"));
  EXPECT_EQ("LCK..tmp_x_board", lockFileName("/tmp/x/board"));
  // "%10d" pads 4242 to ten columns: six spaces, four digits, then the line end.
  EXPECT_EQ("      4242\n", lockFileText(4242));
}

TEST(LockFileTest, ThePidIsReadFromEveryUsualFormOfALockFile) {
  const struct {
    const char* what;
    std::string bytes;
    std::optional<pid_t> pid;
  } kCases[] = {
      {"as written here", "      4242\n", 4242},
      {"bare digits", "4242", 4242},
      {"line end", "4242\n", 4242},
      {"tabs before", "\t 4242\n", 4242},
      {"program and user after", "      4242 sleep root\n", 4242},
      {"CR LF", "      4242\r\n", 4242},
      {"text after the digits", "42x\n", 42},
      {"binary", binaryPid(4242), 4242},
      {"binary, a large pid", binaryPid(4194303), 4194303},
      {"binary zero", binaryPid(0), std::nullopt},
      {"binary negative", binaryPid(-7), std::nullopt},
      {"empty", "", std::nullopt},
      {"blanks only", "  \n", std::nullopt},
      {"garbage", "garbage", std::nullopt},
      {"zero", "0\n", std::nullopt},
      {"negative", "-5\n", std::nullopt},
      {"more digits than a pid", "99999999999\n", std::nullopt},
      {"beyond a pid's range", "4294967295\n", std::nullopt},
      {"a word first", "pid 4242\n", std::nullopt},
  };
  // "42x" gives 42 as digits stop at the first other byte; "99999999999" fails at its eleventh
  // digit; "4294967295" has ten digits but exceeds INT_MAX; binaryPid(-7) has no zero byte, so it
  // is read as text, and 0xF9 is no digit.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.pid, lockFilePid(c.bytes));
  }
}

TEST(LockFileTest, TakesHonoursReplacesAndReleasesLockFiles) {
  ScratchDir one;
  ScratchDir two;
  const std::vector<std::string> folders{one.path(), two.path()};
  // Pid 500 is the only live one, 600 is gone, and 321 is passed as self, so "ours left behind" is
  // taken over at the failed link with no note.
  const auto aliveOnly = [](pid_t pid) { return pid == 500; };
  const std::string first = one.file("LCK..ttyUSB0");
  const std::string second = two.file("LCK..ttyUSB0");
  const struct {
    const char* what;
    std::optional<std::string> inOne;  // what the first folder holds before
    LockOutcome outcome;
    std::vector<std::string> notes;
  } kCases[] = {
      {"free", std::nullopt, LockOutcome::kTaken, {}},
      {"live", "       500\n", LockOutcome::kHeld, {}},
      {"live, words after", "       500 sleep root\n", LockOutcome::kHeld, {}},
      {"live, CR LF", "       500\r\n", LockOutcome::kHeld, {}},
      {"live, binary", binaryPid(500), LockOutcome::kHeld, {}},
      {"stale",
       "       600\n",
       LockOutcome::kTaken,
       {"Removed a stale lock: " + first + " (pid 600 is gone)"}},
      {"stale, words after",
       "600 other root\n",
       LockOutcome::kTaken,
       {"Removed a stale lock: " + first + " (pid 600 is gone)"}},
      {"stale, binary",
       binaryPid(600),
       LockOutcome::kTaken,
       {"Removed a stale lock: " + first + " (pid 600 is gone)"}},
      {"no pid",
       "garbage",
       LockOutcome::kTaken,
       {"Removed a stale lock: " + first + " (it names no process)"}},
      {"empty",
       "",
       LockOutcome::kTaken,
       {"Removed a stale lock: " + first + " (it names no process)"}},
      {"ours left behind", "       321\n", LockOutcome::kTaken, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts with both names free, so no case depends on the one before.
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    if (c.inOne) {
      ASSERT_TRUE(writeWholeFile(first, *c.inOne));
    }
    {
      LockFile lock;
      // Both folders are read before either is written, so a live lock in the first keeps the
      // second empty.
      const LockResult result = lock.acquire(folders, "/dev/ttyUSB0", 321, aliveOnly);
      EXPECT_EQ(c.outcome, result.outcome);
      EXPECT_EQ(c.notes, result.notes);
      EXPECT_TRUE(result.unplaced.empty());
      if (c.outcome == LockOutcome::kHeld) {
        EXPECT_EQ(500, result.holder);
        EXPECT_EQ(first, result.path);
        EXPECT_EQ(*c.inOne, readWholeFile(first)) << "a live lock is never touched";
        EXPECT_FALSE(std::filesystem::exists(second));
        EXPECT_TRUE(lock.paths().empty());
      } else {
        // In stale cases the old file was removed and ours linked in its place, so both folders
        // hold 321.
        EXPECT_EQ("       321\n", readWholeFile(first));
        EXPECT_EQ("       321\n", readWholeFile(second));
        EXPECT_EQ((std::vector<std::string>{first, second}), lock.paths());
      }
    }
    // Released with the object: ours gone, another program's left alone.
    EXPECT_EQ(c.outcome == LockOutcome::kHeld, std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    // Nothing of ours is left under another name either.
    for (const ScratchDir* folder : {&one, &two}) {
      for (const auto& entry : std::filesystem::directory_iterator(folder->path())) {
        EXPECT_EQ(first, entry.path().string()) << "left behind";
      }
    }
  }
}

// The link to "target" checks that a stale pid behind a link is not acted on: lstat stops at the
// name.
TEST(LockFileTest, ANameThatIsNoPlainFileHoldsTheDeviceAndIsNeverOpenedOrRemoved) {
  ScratchDir folder;
  const std::string path = folder.file("LCK..ttyUSB0");
  const std::string target = folder.file("target");
  ASSERT_TRUE(writeWholeFile(target, "       600\n"));  // stale, were it read through the link
  const struct {
    const char* what;
    std::function<int()> plant;
  } kCases[] = {
      {"a symbolic link to a plain file", [&] { return ::symlink(target.c_str(), path.c_str()); }},
      {"a symbolic link to a device", [&] { return ::symlink("/dev/null", path.c_str()); }},
      {"a dangling symbolic link", [&] { return ::symlink("/nowhere", path.c_str()); }},
      {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0644); }},
      {"a folder", [&] { return ::mkdir(path.c_str(), 0755); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each planting starts from a free name, since the name is removed at the end of every case.
    ASSERT_EQ(0, c.plant());
    EXPECT_EQ(LockFileState::kNotPlain, readLockFile(path).state);
    LockFile lock;
    const LockResult result =
        lock.acquire({folder.path()}, "/dev/ttyUSB0", 321, [](pid_t) { return false; });
    EXPECT_EQ(LockOutcome::kNotLockFile, result.outcome);
    EXPECT_EQ(path, result.path);
    EXPECT_TRUE(result.notes.empty());
    EXPECT_TRUE(result.unplaced.empty());
    EXPECT_TRUE(lock.paths().empty());
    struct stat info {};
    // lstat still succeeding shows the name was left in place.
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << "removed";
    EXPECT_EQ("       600\n", readWholeFile(target));
    std::filesystem::remove(path);
  }
}

TEST(LockFileTest, ALockFileThisUserCannotReadHoldsTheDevice) {
  ScratchDir folder;
  // In a sticky folder anyone may create a file, but only its owner or root may remove it.
  openUp(folder, 01777);  // shared and sticky, as /run/lock is
  const std::string path = folder.file("LCK..ttyUSB0");
  ASSERT_TRUE(writeWholeFile(path, "       600\n"));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
  // Root reads any file, so the check below runs in the child as nobody; 10 and 11 tell a failed
  // step from the outcome value.
  ASSERT_EQ(0, ::chmod(path.c_str(), 0));  // not even its owner reads it, when not root
  const int outcome = asNormalUser([&] {
    if (readLockFile(path).state != LockFileState::kUnreadable) return 10;
    LockFile lock;
    // The default liveness check is used, but the file is never read, so pid 600 plays no part.
    const LockResult result = lock.acquire({folder.path()}, "/dev/ttyUSB0", ::getpid());
    if (!lock.paths().empty() || !result.unplaced.empty() || result.path != path) return 11;
    return static_cast<int>(result.outcome);
  });
  // The child returned the outcome as its enum value.
  EXPECT_EQ(static_cast<int>(LockOutcome::kUnreadable), outcome);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(LockFileTest, AFolderThisUserCannotWriteIsStillReadAndItsRefusalIsTold) {
  ScratchDir closed;
  ScratchDir open;
  openUp(open, 0777);
  const std::string live = closed.file("LCK..pts_3");
  // A live process holds it: this one (seen by the other user as alive without a signal).
  ASSERT_TRUE(writeWholeFile(live, lockFileText(::getpid())));
  openUp(closed, 0555);
  const int held = asNormalUser([&] {
    LockFile lock;
    const LockResult result = lock.acquire({closed.path(), open.path()}, "/dev/pts/3", ::getpid());
    return result.outcome == LockOutcome::kHeld && result.path == live ? 0 : 1;
  });
  EXPECT_EQ(0, held);
  EXPECT_FALSE(std::filesystem::exists(open.file("LCK..pts_3"))) << "nothing placed when held";

  // Reopened only to remove the live file, then closed again for the second run.
  openUp(closed, 0755);
  std::filesystem::remove(live);
  openUp(closed, 0555);
  const int told = asNormalUser([&] {
    LockFile lock;
    const LockResult result = lock.acquire({closed.path(), open.path()}, "/dev/pts/3", ::getpid());
    // The folder refuses the aside file with EACCES, and strerror's "Permission denied" is given
    // with a small first letter.
    const std::vector<std::string> expected{
        "No lock file in " + closed.path() +
        ": permission denied; other programs will not see that the line is in use."};
    if (result.outcome != LockOutcome::kTaken || result.unplaced != expected) return 1;
    if (lock.paths() != std::vector<std::string>{open.file("LCK..pts_3")}) return 2;
    return readWholeFile(open.file("LCK..pts_3")) == lockFileText(::getpid()) ? 0 : 3;
  });
  EXPECT_EQ(0, told);
  // The child's LockFile ended when its body returned, before _exit, and released its lock.
  EXPECT_FALSE(std::filesystem::exists(open.file("LCK..pts_3"))) << "released at the end";
  openUp(closed, 0755);
}

TEST(LockFileTest, AStaleLockOfAnotherUserInAStickyFolderIsToldNotReplaced) {
  ScratchDir folder;
  openUp(folder, 01777);
  const std::string path = folder.file("LCK..ttyUSB0");
  // Written before the skip, so the file belongs to root when the child runs as nobody.
  ASSERT_TRUE(writeWholeFile(path, "       600\n"));
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user: run as root";
  const int told = asNormalUser([&] {
    LockFile lock;
    const LockResult result =
        lock.acquire({folder.path()}, "/dev/ttyUSB0", ::getpid(), [](pid_t) { return false; });
    const std::vector<std::string> expected{
        "No lock file in " + folder.path() +
        ": the stale LCK..ttyUSB0 there cannot be removed (operation not permitted); other "
        "programs will not see that the line is in use."};
    return result.outcome == LockOutcome::kTaken && result.unplaced == expected ? 0 : 1;
  });
  EXPECT_EQ(0, told);
  EXPECT_EQ("       600\n", readWholeFile(path));
}

TEST(LockFileTest, OnlyOurOwnFileIsRemovedAtRelease) {
  ScratchDir open;
  LockFile lock;
  const LockResult result =
      lock.acquire({open.path()}, "/dev/pts/3", 321, [](pid_t) { return false; });
  EXPECT_EQ(LockOutcome::kTaken, result.outcome);
  EXPECT_EQ("       321\n", readWholeFile(open.file("LCK..pts_3")));
  // Another program took the place after an outside cleanup: it keeps its file.
  ASSERT_TRUE(writeWholeFile(open.file("LCK..pts_3"), lockFileText(777)));
  lock.release();
  EXPECT_EQ("       777\n", readWholeFile(open.file("LCK..pts_3")));
  EXPECT_TRUE(lock.paths().empty());
}

TEST(LockFileTest, LockFoldersAreTheGivenOneOrTheSystemsEachOnce) {
  ScratchDir folder;
  EXPECT_EQ(std::vector<std::string>{folder.path()}, lockFolders(folder.path()));
  // A missing folder fails the stat check and gives nothing.
  EXPECT_TRUE(lockFolders(folder.file("missing")).empty());
  for (const std::string& system : lockFolders("")) {
    EXPECT_TRUE(system == "/var/lock" || system == "/run/lock") << system;
  }
  // Either system folder may be absent or a link to the other, so only the names and the count are
  // checked.
  EXPECT_LE(lockFolders("").size(), 2u);
}

}  // namespace
}  // namespace mvex
