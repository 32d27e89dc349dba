#include "app/load_progress.h"

#include <algorithm>
#include <chrono>

namespace mvex {

namespace {

constexpr int kBarCells = 20;
constexpr auto kUpdateEvery = std::chrono::milliseconds(250);

}  // namespace

std::string loadProgressText(int64_t done, int64_t total, Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds < 1 || total <= 0 || done <= 0) return {};
  done = std::min(done, total);
  const auto cells = static_cast<int>(done * kBarCells / total);
  const double rate = static_cast<double>(done) / seconds;
  const auto left = static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
  return "Load [" + std::string(static_cast<size_t>(cells), '#') +
         std::string(static_cast<size_t>(kBarCells - cells), ' ') + "] " + std::to_string(done) +
         " of " + std::to_string(total) + " bytes, " +
         std::to_string(static_cast<int64_t>(rate + 0.5)) + " bytes/s, " + std::to_string(left) +
         " s left";
}

void LoadProgress::update(int64_t done) {
  const TimePoint now = Clock::now();
  if (now < nextAt_) return;
  nextAt_ = now + kUpdateEvery;
  const std::string text = loadProgressText(done, total_, now - start_);
  if (text.empty()) return;
  terminal_.showLoadProgress(text);
  shown_ = true;
}

}  // namespace mvex
