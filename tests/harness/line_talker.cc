/*
 * A thread writes a payload to a descriptor at a fixed byte rate in 10 ms ticks, never blocking,
 * and records which bytes were taken and how many were dropped. numberedLines builds such a
 * payload, and lineNumbers recovers the order of its lines from whatever text arrived.
 */
#include "tests/harness/line_talker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace mvex::harness {

namespace {
constexpr auto kTick = std::chrono::milliseconds(10);
}

LineTalker::LineTalker(int fd, std::string payload, size_t bytesPerSecond)
    : payload_(std::move(payload)) {
  thread_ = std::thread([this, fd, bytesPerSecond] { talk(fd, bytesPerSecond); });
}

LineTalker::~LineTalker() { finish(); }

void LineTalker::finish() {
  if (thread_.joinable()) thread_.join();
}

void LineTalker::talk(int fd, size_t bytesPerSecond) {
  // Non-blocking mode makes a full line fail with EAGAIN instead of stalling the pacing; the
  // original flags are put back at the end.
  const int flags = ::fcntl(fd, F_GETFL);
  (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const auto start = std::chrono::steady_clock::now();
  size_t offered = 0;
  for (int tick = 1; offered < payload_.size(); ++tick) {
    // Sleeping until an absolute time keeps the ticks from drifting. Example at 1000 bytes/s: by
    // tick 3, 1000*3/100 = 30 bytes are due in total.
    std::this_thread::sleep_until(start + tick * kTick);
    // What the line's rate allows by now, so that a late tick does not lower the rate.
    const size_t due = std::min(payload_.size(), bytesPerSecond * static_cast<size_t>(tick) / 100);
    while (offered < due) {
      const ssize_t wrote = ::write(fd, payload_.data() + offered, due - offered);
      // A partial write advances `offered` by what was taken, and the loop offers the rest of what
      // is due.
      if (wrote > 0) {
        taken_.append(payload_, offered, static_cast<size_t>(wrote));
        offered += static_cast<size_t>(wrote);
      } else if (wrote < 0 && errno == EINTR) {
        continue;
      } else {
        refused_ += due - offered;  // the line is full: these bytes are lost
        offered = due;
      }
    }
  }
  (void)::fcntl(fd, F_SETFL, flags);
}

std::string numberedLines(size_t count) {
  std::string text;
  char line[64];
  for (size_t i = 0; i < count; ++i) {
    // %06zu pads the number, so every line has the same width, e.g. "L000042 talking at the line's
    // rate".
    std::snprintf(line, sizeof line, "L%06zu talking at the line's rate\n", i);
    text += line;
  }
  return text;
}

std::vector<int> lineNumbers(const std::string& text) {
  std::vector<int> numbers;
  for (size_t at = text.find('L'); at != std::string::npos; at = text.find('L', at + 1)) {
    // An L with fewer than six characters after it, or one not followed by six digits, yields no
    // number.
    if (at + 7 > text.size()) break;
    int value = 0;
    bool digits = true;
    for (size_t i = at + 1; i < at + 7; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
        digits = false;
        break;
      }
      value = value * 10 + (text[i] - '0');
    }
    if (digits) numbers.push_back(value);
  }
  return numbers;
}

}  // namespace mvex::harness
