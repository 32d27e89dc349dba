/*
 * Lists a scratch folder with FolderReader and sortedFolderNames: entries of every kind appear,
 * the end of the listing is not an error, and a folder that cannot be opened reports its errno.
 */
#include "io/folder_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

TEST(FolderReaderTest, GivesEveryNameButDotAndDotDotSorted) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const char* name : {"ttyUSB1", ".hidden", "ttyACM0", "ttyUSB0"}) {
    ASSERT_TRUE(writeWholeFile(dir.file(name), ""));
  }
  ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
  ASSERT_EQ(0, ::symlink("ttyUSB0", dir.file("link").c_str()));
  // Sorted by byte value, so ".hidden" comes first; the link and the subfolder are listed as
  // names, not followed.
  const std::vector<std::string> want = {".hidden", "link", "sub", "ttyACM0", "ttyUSB0", "ttyUSB1"};
  EXPECT_EQ(want, sortedFolderNames(dir.path()));
  // sub/.. names the same folder, so the same list must come back.
  EXPECT_EQ(want, sortedFolderNames(dir.path() + "/sub/.."));
}

TEST(FolderReaderTest, EndsWithoutErrorAfterTheLastName) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("only"), ""));
  FolderReader reader(dir.path());
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(std::optional<std::string>("only"), reader.next());
  EXPECT_EQ(std::nullopt, reader.next());
  // Calls after the end keep returning nothing, and error() stays 0 because readdir left errno at
  // the 0 next() set.
  EXPECT_EQ(std::nullopt, reader.next());
  EXPECT_EQ(0, reader.error());
}

TEST(FolderReaderTest, SaysWhyAFolderCannotBeRead) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("file"), ""));
  struct Case {
    std::string path;
    int error;
  };
  // opendir fails on an empty path with ENOENT, the same as for a missing folder.
  const std::vector<Case> cases = {
      {dir.file("missing"), ENOENT},
      {dir.file("file"), ENOTDIR},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.path + "\"");
    FolderReader reader(c.path);
    EXPECT_FALSE(reader.valid());
    EXPECT_EQ(c.error, reader.error());
    EXPECT_EQ(std::nullopt, reader.next());
    // A folder that cannot be opened gives an empty list, not an error.
    EXPECT_TRUE(sortedFolderNames(c.path).empty());
  }
}

}  // namespace
}  // namespace mvex
