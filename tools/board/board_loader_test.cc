/*
 * Drives a BoardLoader over a real BoardLogic to check each LoaderTiming fault against the whole
 * answer to one upload line, and checks that BoardLogic's storeWrongAt changes memory without
 * changing the echo.
 */
#include "tools/board/board_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/board/board_logic.h"

namespace mvex {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// What the loader sends for `bytes` arriving a millisecond apart at the prompt.
std::string answerTo(const std::string& bytes, const LoaderTiming& timing) {
  BoardLogic logic;
  std::string greeting;
  // The greeting is taken out here so that the loader's output holds only the answers to `bytes`.
  logic.pressReset(greeting);
  BoardLoader loader(logic, timing);
  const BoardLoader::TimePoint start{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Bytes arrive 1 ms apart while each takes 500 us by default, so the 16-byte queue never
    // fills; the byte time is never set, so takeOutput sends everything due at once.
    loader.arrive(static_cast<std::uint8_t>(bytes[i]), start + microseconds(1000 * (i + 1)));
  }
  // Ten seconds is far past the last byte plus the 8 ms line cost, so every answer is due.
  loader.advance(start + seconds(10));
  return loader.takeOutput(start + seconds(10));
}

TEST(BoardLoaderTest, EachFaultChangesOnlyTheAnswerToItsByte) {
  const auto with = [](auto set) {
    LoaderTiming timing;
    set(timing);
    return timing;
  };
  // No answer ends in a prompt after a stored line, since the board then stays in loading mode;
  // losing the third byte leaves "000:", which does not parse. The wrong first echo is '0' ^ 0x20
  // = 0x10, and byte 9 is the CR, whose echo is CR LF.
  const struct {
    std::string name;
    LoaderTiming timing;
    std::string answer;
  } kCases[] = {
      {"none", {}, "0000: 41\r\n"},
      {"the 3rd byte lost", with([](LoaderTiming& t) { t.loseByteAt = 3; }),
       "000: 41\r\nError: not an upload line\r\n> "},
      {"the 3rd echo doubled", with([](LoaderTiming& t) { t.doubleEchoAt = 3; }), "00000: 41\r\n"},
      {"a line end's echo doubled", with([](LoaderTiming& t) { t.doubleEchoAt = 9; }),
       "0000: 41\r\n\r\n"},
      {"a warning after the 2nd echo", with([](LoaderTiming& t) { t.warnAt = 2; }),
       "00Warning: receive queue nearly full\r\n00: 41\r\n"},
      {"a warning after a line end's echo", with([](LoaderTiming& t) { t.warnAt = 9; }),
       "0000: 41\r\nWarning: receive queue nearly full\r\n"},
      {"the 1st echo wrong", with([](LoaderTiming& t) { t.wrongEchoAt = 1; }),
       "\x10"
       "000: 41\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer, answerTo("0000: 41\r", c.timing));
  }
}

TEST(BoardLogicStoreWrongTest, StoresTheByteAtTheAddressWithOneBitChangedAndEchoesItRight) {
  BoardLogic logic;
  // 0x41 stored at 0x11 with bit 0 flipped becomes 0x40, while the echo still shows 41.
  logic.storeWrongAt(0x11);
  std::string out;
  for (const char byte : std::string("0010: 40 41 42\r")) {
    logic.receiveByte(static_cast<std::uint8_t>(byte), out);
  }
  EXPECT_EQ("0010: 40 41 42\r\n", out);
  EXPECT_EQ(0x40, logic.memory()[0x10]);
  EXPECT_EQ(0x40, logic.memory()[0x11]);
  EXPECT_EQ(0x42, logic.memory()[0x12]);
}

}  // namespace
}  // namespace mvex
