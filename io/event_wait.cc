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

// The part that reads the line during every other wait, the parts that join every wait, and
// whether one is being handled now (a wait begun from a part's handling goes on without any).
ResidentPart* gResident = nullptr;
std::array<ResidentPart*, kEveryWaitParts> gEveryWait{};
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

bool joinEveryWait(ResidentPart& part) {
  for (ResidentPart*& slot : gEveryWait) {
    if (slot == &part) return true;
  }
  for (ResidentPart*& slot : gEveryWait) {
    if (slot != nullptr) continue;
    slot = &part;
    return true;
  }
  return false;
}

void leaveEveryWait(ResidentPart& part) {
  for (ResidentPart*& slot : gEveryWait) {
    if (slot == &part) slot = nullptr;
  }
}

EventWait::EventWait() {
  for (pollfd& entry : entries_) entry = {-1, 0, 0};
}

void EventWait::watch(WaitSource source, int fd, short events) {
  residentSources_[indexOf(source)] = addingResident_;
  entries_[indexOf(source)] = {fd, events, 0};
  wanted_[indexOf(source)] = events;
  hooks_[indexOf(source)] = nullptr;
}

void EventWait::watch(WaitSource source, int fd, short events, WaitHook& hook) {
  watch(source, fd, events);
  hooks_[indexOf(source)] = &hook;
}

void EventWait::until(WaitDeadline name, std::optional<TimePoint> at) {
  residentDeadlines_[indexOf(name)] = addingResident_;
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
    if (!residentSources_[i] && ready(static_cast<WaitSource>(i))) return true;
  }
  for (size_t i = 0; i < kWaitDeadlineCount; ++i) {
    if (!residentDeadlines_[i] && due(static_cast<WaitDeadline>(i))) return true;
  }
  return false;
}

void EventWait::dropResidents() {
  for (size_t i = 0; i < kWaitSourceCount; ++i) {
    if (!residentSources_[i]) continue;
    watch(static_cast<WaitSource>(i), -1);
    residentSources_[i] = false;
  }
  for (size_t i = 0; i < kWaitDeadlineCount; ++i) {
    if (!residentDeadlines_[i]) continue;
    until(static_cast<WaitDeadline>(i), std::nullopt);
    residentDeadlines_[i] = false;
  }
}

bool EventWait::leavesLineToResident() const {
  return entries_[indexOf(WaitSource::kLine)].fd < 0 &&
         entries_[indexOf(WaitSource::kKeeper)].fd < 0 &&
         !deadlines_[indexOf(WaitDeadline::kLineRetry)];
}

size_t EventWait::addResidents(std::array<ResidentPart*, kEveryWaitParts + 1>& joined) {
  if (gResidentBusy) return 0;
  size_t count = 0;
  addingResident_ = true;
  if (gResident != nullptr && leavesLineToResident() && gResident->addTo(*this)) {
    joined[count++] = gResident;
  }
  for (ResidentPart* part : gEveryWait) {
    if (part != nullptr && part->addTo(*this)) joined[count++] = part;
  }
  addingResident_ = false;
  return count;
}

WaitEnd EventWait::run() {
  for (;;) {
    std::array<ResidentPart*, kEveryWaitParts + 1> joined{};
    const size_t count = addResidents(joined);
    const bool failed = sleepOnce();
    if (count == 0) break;
    gResidentBusy = true;
    for (size_t i = 0; i < count; ++i) joined[i]->handle(*this);
    gResidentBusy = false;
    const bool forCaller = failed || endedForCaller();
    dropResidents();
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
