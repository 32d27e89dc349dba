#include "app/received_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace mvex {
namespace {

using Clock = std::chrono::steady_clock;

// Collects what the window passes on.
class Collector final : public ReceivedWatcher {
 public:
  void received(std::string_view block) override { all.append(block); }
  std::string all;
};

TEST(ExpectWindowTest, FindsTextsInTurnAcrossBlocks) {
  const struct {
    std::string name;
    std::vector<std::string> blocks;
    std::vector<std::string> texts;  // looked for in turn after all blocks came
    std::vector<bool> found;
  } kCases[] = {
      {"in one block", {"noise OK\r\n"}, {"OK\r\n"}, {true}},
      {"split over blocks", {"no", "ise O", "K", "\r", "\nafter"}, {"OK\r\n"}, {true}},
      {"each text after the last", {"A1B1A2"}, {"A", "B", "A", "B"}, {true, true, true, false}},
      {"missing", {"abc"}, {"abd"}, {false}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Collector next;
    ExpectWindow window(&next);
    std::string sent;
    for (const std::string& block : c.blocks) {
      window.received(block);
      sent += block;
    }
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(c.found[i], window.take(c.texts[i]));
    EXPECT_EQ(sent, next.all);
  }
}

TEST(ExpectWindowTest, ATextAskedForAgainIsFoundWhenItsRestComes) {
  ExpectWindow window(nullptr);
  window.received("waiting for EN");
  EXPECT_FALSE(window.take("END"));
  EXPECT_FALSE(window.take("END"));
  window.received("D and more");
  EXPECT_TRUE(window.take("END"));
  EXPECT_EQ(" and more", window.text());
}

// The time `blocks` blocks of 1 KiB take, with a search for a missing text after each, as an
// --expect that waits does.
Clock::duration feed(ExpectWindow& window, int blocks) {
  const std::string block(1024, 'x');
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < blocks; ++i) {
    window.received(block);
    EXPECT_FALSE(window.take("never"));
  }
  return Clock::now() - start;
}

TEST(ExpectWindowTest, TheWorkPerBlockDoesNotGrowWithTheSession) {
  ExpectWindow window(nullptr);
  const Clock::duration first = feed(window, 1024);  // the first MiB
  (void)feed(window, 2048);
  const Clock::duration later = feed(window, 1024);  // a MiB after 3 MiB came
  EXPECT_LT(later, first * 20 + std::chrono::milliseconds(50))
      << std::chrono::duration<double>(first).count() << " s for the first MiB, "
      << std::chrono::duration<double>(later).count() << " s for the fourth";
  EXPECT_LE(window.text().size(), size_t{2} << 20);
}

}  // namespace
}  // namespace mvex
