#include "io/event_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <span>

namespace mvex {
namespace {

// The self-pipe a signal handler writes one byte into; the wait reads it empty. Both ends are
// non-blocking, so a handler never blocks on a full pipe and the wait never blocks on reading.
constexpr useconds_t kFailedPollPauseUs = 10000;

volatile int gWakeRead = -1;
volatile sig_atomic_t gStopSignal = 0;
volatile int gWakeWrite = -1;

// The part that reads the line during every other wait, and whether it is being handled now
// (a wait begun from its own handling goes on without it).
ResidentPart* gResident = nullptr;
bool gResidentBusy = false;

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

// What one wait found: how many of the caller's entries had events, and whether the wake-up
// channel had one.
struct PollOutcome {
  int ready = 0;
  bool woken = false;
  bool failed = false;
};

// Polls `all`, whose last entry is the wake-up channel, until something happens or `deadline`
// passes. Interrupted calls are resumed with the time left; a failing poll pauses briefly and
// counts as the deadline.
PollOutcome pollWithWake(std::span<pollfd> all, std::optional<TimePoint> deadline) {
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
      for (pollfd& entry : all) entry.revents = 0;
      if (rc == 0) return {};
      // A poll that fails for good (no memory, say) must not turn its callers into a spin.
      ::usleep(kFailedPollPauseUs);
      return {0, false, true};
    }
    const bool woken = all.back().revents != 0;
    if (woken) drainWake();
    return {rc - (woken ? 1 : 0), woken};
  }
}

size_t indexOf(WaitSource source) { return static_cast<size_t>(source); }
size_t indexOf(WaitDeadline name) { return static_cast<size_t>(name); }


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

void setResidentPart(ResidentPart* part) { gResident = part; }

EventWait::EventWait() {
  for (pollfd& entry : entries_) entry = {-1, 0, 0};
}

void EventWait::watch(WaitSource source, int fd, short events) {
  entries_[indexOf(source)] = {fd, events, 0};
  wanted_[indexOf(source)] = events;
  hooks_[indexOf(source)] = nullptr;
}

void EventWait::watch(WaitSource source, int fd, short events, WaitHook& hook) {
  watch(source, fd, events);
  hooks_[indexOf(source)] = &hook;
}

void EventWait::until(WaitDeadline name, std::optional<TimePoint> at) {
  deadlines_[indexOf(name)] = at;
}

std::optional<TimePoint> EventWait::deadline() const {
  std::optional<TimePoint> first;
  for (const std::optional<TimePoint>& at : deadlines_) first = earliest(first, at);
  return first;
}

void EventWait::prepare() {
  for (size_t i = 0; i < kWaitSourceCount; ++i) {
    pollfd& entry = entries_[i];
    entry.events = wanted_[i];
    entry.revents = 0;
    if (entry.fd >= 0 && hooks_[i] != nullptr) entry.events |= hooks_[i]->beforeWait();
  }
  signalled_ = false;
}

WaitEnd EventWait::look() {
  prepare();
  const std::span<pollfd> sources(entries_.data(), kWaitSourceCount);
  int rc = 0;
  do {
    rc = ::poll(sources.data(), sources.size(), 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    for (pollfd& entry : sources) entry.revents = 0;
  }
  endedAt_ = Clock::now();
  return rc > 0 ? WaitEnd::kReady : WaitEnd::kDeadline;
}

bool EventWait::sleepOnce() {
  prepare();
  const std::optional<TimePoint> first = deadline();
  const PollOutcome outcome = pollWithWake(entries_, first);
  signalled_ = outcome.woken;
  const TimePoint now = Clock::now();
  // A time-out ends the wait at the earliest deadline, whatever the clock's last tick says; a
  // failed poll leaves due only what has truly passed.
  const bool timedOut = outcome.ready == 0 && !outcome.woken && !outcome.failed;
  endedAt_ = timedOut && first ? std::max(now, *first) : now;
  return outcome.failed;
}

bool EventWait::endedForCaller() const {
  if (signalled_) return true;
  for (size_t i = 0; i < kWaitSourceCount; ++i) {
    const auto source = static_cast<WaitSource>(i);
    if (source != WaitSource::kLine && source != WaitSource::kKeeper && ready(source)) return true;
  }
  for (size_t i = 0; i < kWaitDeadlineCount; ++i) {
    const auto name = static_cast<WaitDeadline>(i);
    if (name != WaitDeadline::kLineRetry && due(name)) return true;
  }
  return false;
}

void EventWait::dropResident() {
  watch(WaitSource::kLine, -1);
  watch(WaitSource::kKeeper, -1);
  until(WaitDeadline::kLineRetry, std::nullopt);
}

bool EventWait::leavesLineToResident() const {
  return gResident != nullptr && !gResidentBusy &&
         entries_[indexOf(WaitSource::kLine)].fd < 0 &&
         entries_[indexOf(WaitSource::kKeeper)].fd < 0 &&
         !deadlines_[indexOf(WaitDeadline::kLineRetry)];
}

WaitEnd EventWait::run() {
  for (;;) {
    ResidentPart* part = leavesLineToResident() ? gResident : nullptr;
    if (part != nullptr && !part->addTo(*this)) part = nullptr;
    const bool failed = sleepOnce();
    if (part == nullptr) break;
    gResidentBusy = true;
    part->handle(*this);
    gResidentBusy = false;
    const bool forCaller = failed || endedForCaller();
    dropResident();
    if (forCaller) break;
  }
  for (const pollfd& entry : std::span(entries_.data(), kWaitSourceCount)) {
    if (entry.fd >= 0 && entry.revents != 0) return WaitEnd::kReady;
  }
  return signalled_ ? WaitEnd::kSignalled : WaitEnd::kDeadline;
}

bool EventWait::ready(WaitSource source) const { return events(source) != 0; }

short EventWait::events(WaitSource source) const {
  const pollfd& entry = entries_[indexOf(source)];
  return entry.fd >= 0 ? entry.revents : short{0};
}

bool EventWait::due(WaitDeadline name) const {
  const std::optional<TimePoint>& at = deadlines_[indexOf(name)];
  return at && endedAt_ && *at <= *endedAt_;
}

}  // namespace mvex
