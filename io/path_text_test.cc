/*
 * Checks every path text function against std::filesystem::path on a fixed list of paths with runs
 * of slashes, trailing slashes, dots and ".." above the start, so any difference from the library
 * shows per path. A last test pins the results for device paths directly, independent of the
 * library.
 */
#include "io/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mvex {
namespace {

namespace fs = std::filesystem;

// Paths of every shape the device and lock code meets, and the odd ones around them.
const std::vector<std::string> kPaths = {
    "",
    "/",
    "//",
    "a",
    "a/",
    "/a",
    "//a",
    "/a/",
    "/a//",
    "a/b",
    "a//b",
    "/a/b/c",
    ".",
    "..",
    "./",
    "../",
    "/.",
    "/..",
    "/../a",
    "a/.",
    "a/./",
    "a/..",
    "a/../",
    "a/../..",
    "../..",
    "../../",
    "../a/..",
    "/a/b/..",
    "/a/b/../",
    "/a/./b/../c",
    "/a/.b",
    "/dev/ttyS0",
    "/dev//ttyS0",
    "dev/serial",
    "/tmp/x/../y/./z//",
    "///",
    "../../a/..",
    "a/b/../../..",
    "/a/../..",
    "a/../../b/",
    "./a/./",
    "a/b/../..",
};

TEST(PathTextTest, TakesPathsApartAsTheLibraryPathDoes) {
  for (const std::string& path : kPaths) {
    SCOPED_TRACE("path \"" + path + "\"");
    const fs::path library(path);
    EXPECT_EQ(library.has_relative_path(), hasRelativePart(path));
    EXPECT_EQ(library.relative_path().string(), relativePart(path));
    EXPECT_EQ(library.filename().string(), fileName(path));
    EXPECT_EQ(library.parent_path().string(), parentPath(path));
    EXPECT_EQ(library.lexically_normal().string(), normalPath(path));
  }
}

TEST(PathTextTest, JoinsPathsAsTheLibraryPathDoes) {
  const std::vector<std::string> names = {"", "b", "b/", "/b", "../b", "."};
  for (const std::string& folder : kPaths) {
    for (const std::string& name : names) {
      SCOPED_TRACE("folder \"" + folder + "\", name \"" + name + "\"");
      // Each listed folder is joined with each name, including an absolute "/b" that replaces the
      // folder and an empty name that adds only a separator.
      EXPECT_EQ((fs::path(folder) / name).string(), joinPath(folder, name));
    }
  }
}

TEST(PathTextTest, GivesTheExpectedTextsForDevicePaths) {
  EXPECT_EQ("/dev", parentPath("/dev/ttyUSB0"));
  EXPECT_EQ("/", parentPath("/dev"));
  EXPECT_EQ("ttyUSB0", fileName("/dev/ttyUSB0"));
  EXPECT_EQ("/sys/class/tty/ttyS0", joinPath("/sys/class/tty", "ttyS0"));
  EXPECT_EQ("/dev/ttyACM0", joinPath("/dev/serial/by-id", "/dev/ttyACM0"));
  // The two ".." remove "by-id" and "serial", leaving "/dev/ttyACM0".
  EXPECT_EQ("/dev/ttyACM0", normalPath("/dev/serial/by-id/../../ttyACM0"));
  EXPECT_EQ(".", normalPath("a/.."));
  EXPECT_EQ("..", normalPath("../a/.."));
}

}  // namespace
}  // namespace mvex
