// Load of a name that is no file, and a compiler that changes the terminal's settings.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"

namespace mvex::faults {
namespace {

// The third setting is the compiler command, and here it only touches compiler-ran. The file's
// absence under session.path after each name shows that none of the four names reached the
// compiler.
TEST(LoadTargetTest, DirectoryFifoOrMissingFileIsNotFoundAndNeverHandedToTheCompiler) {
  FaultSession session({"9600", "2", "touch compiler-ran;"});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  std::filesystem::create_directory(session.path("sources"));
  ASSERT_EQ(0, ::mkfifo(session.path("pipe").c_str(), 0600));
  const std::string kNames[] = {"sources", "sources/", "pipe", "missing.mvx"};
  for (const auto& name : kNames) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(session.boardPrompt());
    ASSERT_TRUE(session.choose('l', "Hex or MVX file to load: ", name));
    ASSERT_TRUE(session.screen->waitFor([&] {
      // The output must end exactly here, so nothing else followed the refusal before the board is
      // prompted again.
      return session.screen->output().ends_with("File not found.\r\n> ");
    })) << session.screen->screen();
    EXPECT_FALSE(std::filesystem::exists(session.path("compiler-ran")));
    // The board side sends a line end before the next pass waits for its prompt again.
    session.board.send("\r\n");
  }
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

// Each compiler command changes the terminal's modes and then fails through false. The load
// therefore ends in "Compile failed.", and settingsGivenBack checks that the modes found at start
// were restored regardless.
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
