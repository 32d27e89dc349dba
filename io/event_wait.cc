#include "io/event_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>

namespace mvex {
namespace {

// The self-pipe a signal handler writes one byte into; the wait reads it empty. Both ends are
// non-blocking, so a handler never blocks on a full pipe and the wait never blocks on reading.
constexpr useconds_t kFailedPollPauseUs = 10000;

volatile int gWakeRead = -1;
volatile sig_atomic_t gStopSignal = 0;
volatile int gWakeWrite = -1;

void drainWake() {
  std::array<char, 64> bytes{};
  while (::read(gWakeRead, bytes.data(), bytes.size()) > 0) {
  }
}

int timeoutMs(std::optional<TimePoint> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

}  // namespace

std::optional<TimePoint> earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

void prepareSignalWake() {
  if (gWakeRead >= 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // waits then rely on EINTR alone
  gWakeWrite = ends[1];
  gWakeRead = ends[0];
}

void wakeFromSignal() {
  const int saved = errno;
  if (gWakeWrite >= 0) {
    const char byte = 0;
    (void)::write(gWakeWrite, &byte, 1);  // a full pipe already holds a wake-up
  }
  errno = saved;
}

void stopFromSignal(int signal) {
  gStopSignal = signal;
  wakeFromSignal();
}

int stopSignalNoted() { return gStopSignal; }

WaitEnd waitForEvents(std::span<pollfd> entries, std::optional<TimePoint> deadline) {
  // The loop's waits watch a handful of descriptors: no allocation for those.
  std::array<pollfd, 8> fixed{};
  std::vector<pollfd> more;
  std::span<pollfd> all;
  if (entries.size() < fixed.size()) {
    std::copy(entries.begin(), entries.end(), fixed.begin());
    all = std::span(fixed.data(), entries.size() + 1);
  } else {
    more.assign(entries.begin(), entries.end());
    more.push_back({});
    all = more;
  }
  all.back() = {gWakeRead, POLLIN, 0};
  for (;;) {
    for (pollfd& entry : all) entry.revents = 0;
    const int rc = ::poll(all.data(), all.size(), timeoutMs(deadline));
    const int error = errno;
    if (rc < 0 && error == EINTR) {
      // A handler that ran during the poll may have written its wake byte: look at it now.
      continue;
    }
    if (rc <= 0) {
      for (pollfd& entry : entries) entry.revents = 0;
      // A poll that fails for good (no memory, say) must not turn its callers into a spin.
      if (rc < 0) ::usleep(kFailedPollPauseUs);
      return WaitEnd::kDeadline;
    }
    std::copy_n(all.begin(), entries.size(), entries.begin());
    const bool woken = all.back().revents != 0;
    if (woken) drainWake();
    if (static_cast<size_t>(rc) > (woken ? 1U : 0U)) return WaitEnd::kReady;
    return WaitEnd::kSignalled;
  }
}

}  // namespace mvex
