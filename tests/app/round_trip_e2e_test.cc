// Upload then Dump through the simulated board: the listing gives back the uploaded bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "tests/app/app_session.h"
#include "tests/harness/board_process.h"

namespace mvex::apptest {
namespace {

/// The bytes of a hex text by address, whatever its line layout.
std::map<int, int> hexBytes(const std::string& text) {
  // Bytes are keyed by address, so two listings with different line breaks compare equal. A later
  // value for the same address replaces the earlier one.
  std::map<int, int> bytes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    // Lines without a colon, such as the END line, are skipped.
    if (colon == std::string::npos) continue;
    // The text before the colon is read as a hexadecimal start address.
    int address = std::stoi(line.substr(0, colon), nullptr, 16);
    // Each blank-separated value after the colon is a hex byte at the next address. For example,
    // "0010: 6F 21" gives address 0x10 = 0x6F and address 0x11 = 0x21.
    std::istringstream values(line.substr(colon + 1));
    std::string value;
    while (values >> value) bytes[address++] = std::stoi(value, nullptr, 16);
  }
  return bytes;
}

// trip.mvx is loaded through the menu, with the compiler named as the fifth argument. The board's
// contents are then dumped to back.hex, and the listing must hold the source's bytes at addresses
// from 0.
TEST(RoundTripE2eTest, DumpGivesBackWhatLoadSentThroughTheSimulatedBoard) {
  harness::BoardProcess board(MVEX_BOARD_PATH, {"--exit-on-close"});
  ASSERT_FALSE(board.path().empty());
  harness::SessionOptions options;
  options.argv = {MVEX_EXTERM_PATH, board.path(), "9600", "1", MVEX_COMPILER_PATH};
  harness::ScreenSession screen(options);
  const auto atPrompt = [&] { return screen.output().ends_with("> "); };
  ASSERT_TRUE(screen.waitFor(atPrompt)) << screen.screen();

  const std::string source = "round trip through the board\n";
  std::ofstream(screen.workDir() + "/trip.mvx") << source;
  screen.pressEsc();
  ASSERT_TRUE(screen.waitForText("[[[ Load Dump Quit ]]]"));
  screen.type("l");
  ASSERT_TRUE(screen.waitForText("Hex or MVX file to load: "));
  screen.type("trip.mvx");
  screen.pressEnter();
  ASSERT_TRUE(screen.waitForText("Loaded", seconds(30))) << screen.screen();
  ASSERT_TRUE(screen.waitFor(atPrompt)) << screen.screen();
  // The upload ends in the pass after its last byte; Esc before that would cancel it.
  screen.pump(milliseconds(200));

  screen.pressEsc();
  // The menu followed by its space must be the very end of the output, so the menu is fully drawn
  // before d is typed.
  ASSERT_TRUE(screen.waitFor([&] { return screen.output().ends_with("[[[ Load Dump Quit ]]] "); }))
      << screen.screen();
  screen.type("d");
  ASSERT_TRUE(screen.waitForText("File to write hex bytes: "));
  screen.type("back.hex");
  screen.pressEnter();
  const std::string dumpFile = screen.workDir() + "/back.hex";
  // The file is read again on each check while it grows. It is complete once it ends with END and
  // a newline.
  const auto dumped = [&] {
    std::ifstream in(dumpFile, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.ends_with("END\n");
  };
  ASSERT_TRUE(screen.waitFor(dumped, seconds(20))) << screen.screen();

  std::ifstream in(dumpFile, std::ios::binary);
  const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::map<int, int> expected;
  // Address i must hold byte i of the source, taken as unsigned so that bytes above 127 do not
  // turn negative.
  for (size_t i = 0; i < source.size(); ++i)
    expected[static_cast<int>(i)] = static_cast<unsigned char>(source[i]);
  EXPECT_EQ(expected, hexBytes(listing)) << listing;
}

}  // namespace
}  // namespace mvex::apptest
