// Load of a name that is no file, and a compiler that changes the terminal's settings.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"

namespace mvex::faults {
namespace {

TEST(LoadTargetTest, DirectoryIsNotFoundAndNeverHandedToTheCompiler) {
  FaultSession session({"9600", "2", "touch compiler-ran;"});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  std::filesystem::create_directory(session.path("sources"));
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('l', "Hex or MVX file to load: ", "sources"));
  ASSERT_TRUE(session.screen->waitForText("File not found.")) << session.screen->screen();
  EXPECT_FALSE(std::filesystem::exists(session.path("compiler-ran")));
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(LoadTargetTest, TerminalIsGivenBackAsFoundAfterACompilerChangedItsSettings) {
  const std::string kCompilers[] = {"stty -echo -icanon; false", "stty raw -isig; false"};
  for (const auto& compiler : kCompilers) {
    SCOPED_TRACE(compiler);
    FaultSession session({"9600", "2", compiler});
    ASSERT_TRUE(session.go()) << session.screen->screen();
    ASSERT_TRUE(harness::writeFile(session.path("prog.mvx"), "PRINT 1\n"));
    ASSERT_TRUE(session.boardPrompt());
    ASSERT_TRUE(session.choose('l', "Hex or MVX file to load: ", "prog.mvx"));
    ASSERT_TRUE(session.screen->waitForText("Compile failed.")) << session.screen->screen();
    EXPECT_EQ(0, session.quit()) << session.screen->screen();
    EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
  }
}

}  // namespace
}  // namespace mvex::faults
