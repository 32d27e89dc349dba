/*
 * Tests the three lookups against a scratch folder holding a real folder with a file, a relative
 * and an absolute link to them, a two-link loop and a dangling link. Each result is turned into
 * "found <path>" or "error <errno>", so one string comparison checks both the outcome and its
 * value. Found paths are compared under the scratch folder's own real path.
 */
#include "io/path_lookup.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

std::string text(const PathLookup& lookup) {
  return lookup.found() ? "found " + lookup.path : "error " + std::to_string(lookup.error);
}

std::string currentFolder() {
  char folder[PATH_MAX];
  // Empty when the working folder cannot be told; the test using it asserts against that.
  return ::getcwd(folder, sizeof folder) != nullptr ? folder : "";
}

// A folder with a real folder in it, links to it (relative and absolute), a file, and a loop.
class PathLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    char real[PATH_MAX];
    // The scratch folder's path may itself go through links, so realPath results are compared
    // against its resolved form rather than dir_.path().
    ASSERT_NE(nullptr, ::realpath(dir_.path().c_str(), real));
    top_ = real;
    ASSERT_EQ(0, ::mkdir(dir_.file("real").c_str(), 0755));
    ASSERT_TRUE(writeWholeFile(dir_.file("real/file"), "x"));
    // A relative target resolves against the folder holding the link, so "near" reaches "real"
    // wherever the scratch folder lies.
    ASSERT_EQ(0, ::symlink("real", dir_.file("near").c_str()));
    ASSERT_EQ(0, ::symlink((top_ + "/real/file").c_str(), dir_.file("far").c_str()));
    ASSERT_EQ(0, ::symlink("loop2", dir_.file("loop1").c_str()));
    ASSERT_EQ(0, ::symlink("loop1", dir_.file("loop2").c_str()));
    // The target is never created, so realPath fails with ENOENT while linkTarget still returns
    // the link's text.
    ASSERT_EQ(0, ::symlink("missing", dir_.file("dangling").c_str()));
  }

  ScratchDir dir_;
  std::string top_;  // the scratch folder's own real path
};

TEST_F(PathLookupTest, RealPathFollowsLinksAndDropsDotsOrSaysWhyNot) {
  struct Case {
    std::string path;  // inside the scratch folder
    std::string want;  // "found " + path inside the real scratch folder, or "error N"
  };
  const std::vector<Case> cases = {
      {"real", "found /real"},
      {"near", "found /real"},
      {"near/../near/./file", "found /real/file"},
      {"real//file", "found /real/file"},
      {"far", "found /real/file"},
      {".", "found "},
      {"missing", "error " + std::to_string(ENOENT)},
      {"dangling", "error " + std::to_string(ENOENT)},
      {"real/file/x", "error " + std::to_string(ENOTDIR)},
      {"loop1", "error " + std::to_string(ELOOP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // "found " is six characters, so substr(6) is the part below the scratch folder: "found /real"
    // becomes "found " + top_ + "/real", and "." gives top_ alone.
    const std::string want =
        c.want.starts_with("found ") ? "found " + top_ + c.want.substr(6) : c.want;
    EXPECT_EQ(want, text(realPath(dir_.file(c.path))));
  }
}

TEST_F(PathLookupTest, LinkTargetGivesTheLinkTextAsWrittenOrSaysWhyNot) {
  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"near", "found real"},
      {"far", "found " + top_ + "/real/file"},
      {"dangling", "found missing"},
      {"real", "error " + std::to_string(EINVAL)},
      {"real/file", "error " + std::to_string(EINVAL)},
      {"missing", "error " + std::to_string(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, text(linkTarget(dir_.file(c.path))));
  }
}

TEST_F(PathLookupTest, LinkTargetReadsATextLongerThanItsFirstGuess) {
  // A 3201-byte target (3000 + 1 + 200), compared byte for byte with what linkTarget returns.
  const std::string target = std::string(3000, 'a') + "/" + std::string(200, 'b');
  ASSERT_EQ(0, ::symlink(target.c_str(), dir_.file("long").c_str()));
  EXPECT_EQ("found " + target, text(linkTarget(dir_.file("long"))));
}

TEST(PathLookupAbsoluteTest, PutsARelativePathUnderTheWorkingFolderAndLeavesTheRest) {
  const std::string here = currentFolder();
  ASSERT_FALSE(here.empty());
  // When the working folder is "/", no second slash is expected, so "ttyS0" is expected as
  // "/ttyS0".
  const std::string under = here == "/" ? "/" : here + "/";
  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/dev/ttyS0", "found /dev/ttyS0"},      {"/dev/../dev//x", "found /dev/../dev//x"},
      {"ttyS0", "found " + under + "ttyS0"},   {"./a/../b", "found " + under + "./a/../b"},
      {"", "error " + std::to_string(EINVAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.path + "\"");
    EXPECT_EQ(c.want, text(absolutePath(c.path)));
  }
}

}  // namespace
}  // namespace mvex
