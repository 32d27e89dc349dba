/*
 * Turns a Load's byte counts and elapsed time into text: a 20-cell bar for the progress row, and a
 * status line with rate and time left. LoadStatus shows the status while an upload runs and clears
 * it once the upload has stopped. LoadProgress hands the bar to the terminal. Both rewrite at most
 * every 250 ms.
 */
#include "app/load_progress.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace mvex {

namespace {

constexpr int kBarCells = 20;
constexpr auto kUpdateEvery = std::chrono::milliseconds(250);

}  // namespace

std::string loadProgressText(int64_t done, int64_t total, Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Under a second the rate means little, and with nothing done or no total there is nothing to
  // divide, so no bar is drawn. Example: 500 of 2000 bytes after 2 s fill 5 cells at 250 bytes/s,
  // with (1500 / 250 + 0.5) truncated to 6 s left.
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

namespace {

// A time as minutes and seconds ("0:45", "12:05"), with hours in front from an hour on.
std::string clockTime(int64_t seconds) {
  const int64_t hours = seconds / 3600;
  // E.g. 3725 s gives 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as "1:02:05".
  const int64_t minutes = seconds / 60 % 60;
  const int64_t secs = seconds % 60;
  auto twoDigits = [](int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  if (hours > 0) return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
  return std::to_string(minutes) + ":" + twoDigits(secs);
}

}  // namespace

std::string loadStatusText(int64_t done, int64_t total, Clock::duration elapsed) {
  done = std::max<int64_t>(done, 0);
  if (total <= 0) return "Load: " + std::to_string(done) + " bytes";
  done = std::min(done, total);
  std::string text = "Load: " + std::to_string(done) + " of " + std::to_string(total) + " bytes";
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds < 1 || done == 0) return text;
  const double rate = static_cast<double>(done) / seconds;
  const auto left = static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
  return text + ", " + std::to_string(static_cast<int64_t>(rate + 0.5)) + " bytes/s, " +
         clockTime(left) + " left";
}

void LoadStatus::follow(const Upload& upload, UserTerminal& terminal, TimePoint now) {
  if (!upload.running()) {
    if (following_) terminal.clearStatus();
    following_ = false;
    return;
  }
  if (!following_) {
    following_ = true;
    start_ = now;
    // The first update is due at once, and elapsed time counts from when the upload was first seen
    // running.
    nextAt_ = now;
  }
  if (now < nextAt_) return;
  nextAt_ = now + kUpdateEvery;
  terminal.showStatus(loadStatusText(upload.fileBytesRead(), upload.fileSize(), now - start_));
}

void LoadProgress::update(int64_t done, TimePoint now) {
  if (now < nextAt_) return;
  nextAt_ = now + kUpdateEvery;
  const std::string text = loadProgressText(done, total_, now - start_);
  // An empty text (within the first second, or nothing sent) leaves the row as it was.
  if (text.empty()) return;
  terminal_.showLoadProgress(text);
  shown_ = true;
}

}  // namespace mvex
