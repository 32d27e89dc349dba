#include "app/received_log.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The shortest time a few blocks of 1 KiB take, each followed by a search for a missing text
// as an --expect that waits makes: the least of several tries, so that a pause of the test's
// own process does not count.
Clock::duration blockCost(ExpectWindow& window) {
  const std::string block(1024, 'x');
  Clock::duration least = Clock::duration::max();
  for (int round = 0; round < 5; ++round) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 256; ++i) {
      window.received(block);
      EXPECT_FALSE(window.take("never"));
    }
    least = std::min(least, Clock::now() - start);
  }
  return least;
}

TEST(ExpectWindowTest, TheWorkPerBlockDoesNotGrowWithTheSession) {
  ExpectWindow window(nullptr);
  const Clock::duration early = blockCost(window);
  const std::string mebibyte(1 << 20, 'x');
  for (int i = 0; i < 4; ++i) window.received(mebibyte);
  const Clock::duration late = blockCost(window);  // after 4 MiB came
  EXPECT_LT(late, early * 5 + std::chrono::milliseconds(1))
      << std::chrono::duration<double>(early).count() << " s early, "
      << std::chrono::duration<double>(late).count() << " s late";
  EXPECT_LE(window.text().size(), size_t{2} << 20);
}

}  // namespace
}  // namespace mvex
