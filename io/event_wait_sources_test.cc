#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/event_wait.h"
#include "io/unique_fd.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;

constexpr std::array kSources = {WaitSource::kLine,   WaitSource::kKeys,     WaitSource::kScreen,
                                 WaitSource::kKeeper, WaitSource::kDumpFile, WaitSource::kConnect,
                                 WaitSource::kLookup, WaitSource::kOutput,   WaitSource::kCommand};
constexpr std::array kDeadlines = {
    WaitDeadline::kKeySequence,    WaitDeadline::kUpload,      WaitDeadline::kLineRetry,
    WaitDeadline::kCaptureSilence, WaitDeadline::kReaderRetry, WaitDeadline::kAction,
    WaitDeadline::kAnswer,         WaitDeadline::kConnect,     WaitDeadline::kEndWrites,
    WaitDeadline::kPause,          WaitDeadline::kPatience,    WaitDeadline::kGrace};
// The session socket's listener, the line's room for its clients and their slots follow the
// sources above.
static_assert(kSources.size() + 2 + kSessionClientSlots == kWaitSourceCount);
static_assert(kDeadlines.size() == kWaitDeadlineCount);

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int ends[2];
  EXPECT_EQ(0, ::pipe(ends));
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// What a source's descriptor is like when the wait starts.
enum class Kind {
  kQuiet,     // a pipe's read end with nothing in it
  kReadable,  // a pipe's read end with a byte in it
  kHungUp,    // a pipe's read end whose writer is gone
  kRoom,      // a pipe's write end, watched for room to write
  kNegative,  // no descriptor
};

// The events `kind` must report.
short expectedEvents(Kind kind) {
  switch (kind) {
    case Kind::kReadable:
      return POLLIN;
    case Kind::kHungUp:
      return POLLHUP;
    case Kind::kRoom:
      return POLLOUT;
    case Kind::kQuiet:
    case Kind::kNegative:
      break;
  }
  return 0;
}

// Adds a descriptor like `kind` to `wait` under `source`; `pipes` keeps it open.
void addSource(EventWait& wait, WaitSource source, Kind kind, std::vector<Pipe>& pipes) {
  if (kind == Kind::kNegative) {
    wait.watch(source, -1);
    return;
  }
  Pipe& pipe = pipes.emplace_back(makePipe());
  if (kind == Kind::kReadable) {
    ASSERT_EQ(1, ::write(pipe.write.get(), "x", 1));
  }
  if (kind == Kind::kHungUp) pipe.write.reset();
  if (kind == Kind::kRoom) {
    wait.watch(source, pipe.write.get(), POLLOUT);
  } else {
    wait.watch(source, pipe.read.get(), POLLIN);
  }
}

TEST(EventWaitSourcesTest, WhatEndedTheWaitIsReadBackByName) {
  struct Case {
    std::string name;
    std::array<Kind, kSources.size()> kinds;  // in the order of kSources
    WaitEnd end;
  };
  using K = Kind;
  const Case cases[] = {
      {"a key",
       {K::kQuiet, K::kReadable, K::kNegative, K::kNegative, K::kNegative, K::kNegative,
        K::kNegative, K::kNegative, K::kNegative},
       WaitEnd::kReady},
      {"the board's bytes",
       {K::kReadable, K::kQuiet, K::kNegative, K::kNegative, K::kQuiet, K::kNegative, K::kNegative,
        K::kNegative, K::kNegative},
       WaitEnd::kReady},
      {"a lost device back",
       {K::kNegative, K::kQuiet, K::kNegative, K::kHungUp, K::kNegative, K::kNegative, K::kNegative,
        K::kNegative, K::kNegative},
       WaitEnd::kReady},
      {"room in a slow dump file",
       {K::kQuiet, K::kQuiet, K::kNegative, K::kNegative, K::kRoom, K::kNegative, K::kNegative,
        K::kNegative, K::kNegative},
       WaitEnd::kReady},
      {"a connect done",
       {K::kNegative, K::kQuiet, K::kNegative, K::kNegative, K::kNegative, K::kRoom, K::kNegative,
        K::kNegative, K::kNegative},
       WaitEnd::kReady},
      {"room on the line and a key",
       {K::kRoom, K::kReadable, K::kNegative, K::kQuiet, K::kQuiet, K::kQuiet, K::kQuiet, K::kQuiet,
        K::kQuiet},
       WaitEnd::kReady},
      {"everything at once",
       {K::kReadable, K::kReadable, K::kRoom, K::kHungUp, K::kRoom, K::kRoom, K::kReadable,
        K::kRoom, K::kHungUp},
       WaitEnd::kReady},
      {"nothing",
       {K::kQuiet, K::kQuiet, K::kNegative, K::kQuiet, K::kNegative, K::kNegative, K::kQuiet,
        K::kNegative, K::kQuiet},
       WaitEnd::kDeadline},
      {"room on the screen",
       {K::kQuiet, K::kQuiet, K::kRoom, K::kNegative, K::kNegative, K::kNegative, K::kNegative,
        K::kNegative, K::kNegative},
       WaitEnd::kReady},
      {"no descriptor at all",
       {K::kNegative, K::kNegative, K::kNegative, K::kNegative, K::kNegative, K::kNegative,
        K::kNegative, K::kNegative, K::kNegative},
       WaitEnd::kDeadline},
      {"a lookup's answer",
       {K::kNegative, K::kQuiet, K::kNegative, K::kNegative, K::kNegative, K::kNegative,
        K::kReadable, K::kNegative, K::kNegative},
       WaitEnd::kReady},
      {"room for standard output",
       {K::kQuiet, K::kNegative, K::kNegative, K::kNegative, K::kNegative, K::kNegative,
        K::kNegative, K::kRoom, K::kNegative},
       WaitEnd::kReady},
      {"a command ended",
       {K::kNegative, K::kNegative, K::kNegative, K::kNegative, K::kNegative, K::kNegative,
        K::kNegative, K::kNegative, K::kHungUp},
       WaitEnd::kReady},
  };
  // A wake-up an earlier test of this process left (a child's end woke its wait) is taken first.
  EventWait stale;
  stale.until(WaitDeadline::kPause, Clock::now());
  (void)stale.run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pipe> pipes;
    pipes.reserve(kSources.size());
    EventWait wait;
    for (size_t i = 0; i < kSources.size(); ++i) addSource(wait, kSources[i], c.kinds[i], pipes);
    wait.until(WaitDeadline::kAction, Clock::now() + milliseconds(20));
    EXPECT_EQ(c.end, wait.run());
    for (size_t i = 0; i < kSources.size(); ++i) {
      SCOPED_TRACE("source " + std::to_string(i));
      EXPECT_EQ(expectedEvents(c.kinds[i]),
                wait.events(kSources[i]) & (POLLIN | POLLHUP | POLLOUT));
      EXPECT_EQ(expectedEvents(c.kinds[i]) != 0, wait.ready(kSources[i]));
    }
    EXPECT_EQ(c.end == WaitEnd::kDeadline, wait.due(WaitDeadline::kAction));
    EXPECT_FALSE(wait.signalled());
  }
}

TEST(EventWaitSourcesTest, TheEarliestNamedDeadlineEndsTheWaitAndReadsAsDue) {
  struct Case {
    std::string name;
    // Set in this order; an offset of nothing removes the deadline set under that name before.
    std::vector<std::pair<WaitDeadline, std::optional<int>>> set;
    std::vector<WaitDeadline> due;
  };
  using D = WaitDeadline;
  const Case cases[] = {
      {"the next upload step before the action's timeout",
       {{D::kUpload, 30}, {D::kAction, 20000}},
       {D::kUpload}},
      {"a capture's silence limit before the end of a key sequence",
       {{D::kKeySequence, 20000}, {D::kCaptureSilence, 30}, {D::kAnswer, std::nullopt}},
       {D::kCaptureSilence}},
      {"a pause already over, a connect limit still ahead",
       {{D::kConnect, 30}, {D::kPause, -5}},
       {D::kPause}},
      {"two due at once",
       {{D::kLineRetry, -5}, {D::kReaderRetry, -1}, {D::kAnswer, 20000}},
       {D::kLineRetry, D::kReaderRetry}},
      {"a deadline removed is not waited for",
       {{D::kUpload, 30}, {D::kUpload, std::nullopt}, {D::kAction, 60}},
       {D::kAction}},
      {"a deadline set again is moved",
       {{D::kAnswer, -5}, {D::kAnswer, 20000}, {D::kPause, 30}},
       {D::kPause}},
  };
  Pipe keys = makePipe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventWait wait;
    wait.watch(WaitSource::kKeys, keys.read.get());
    const TimePoint start = Clock::now();
    std::array<std::optional<TimePoint>, kWaitDeadlineCount> kept{};
    for (const auto& [name, offset] : c.set) {
      const std::optional<TimePoint> at =
          offset ? std::optional(start + milliseconds(*offset)) : std::nullopt;
      wait.until(name, at);
      kept[static_cast<size_t>(name)] = at;
    }
    std::optional<TimePoint> first;
    for (const std::optional<TimePoint>& at : kept) first = earliest(first, at);
    EXPECT_EQ(first, wait.deadline());
    EXPECT_EQ(WaitEnd::kDeadline, wait.run());
    const auto took = Clock::now() - start;
    EXPECT_LT(took, milliseconds(10000));  // far from the 20 s ones
    for (const WaitDeadline name : kDeadlines) {
      SCOPED_TRACE("deadline " + std::to_string(static_cast<int>(name)));
      const bool expected = std::find(c.due.begin(), c.due.end(), name) != c.due.end();
      EXPECT_EQ(expected, wait.due(name));
    }
    EXPECT_FALSE(wait.ready(WaitSource::kKeys));
  }
}

volatile sig_atomic_t gSeen = 0;
void noteSignal(int) {
  gSeen = 1;
  wakeFromSignal();
}

// Installs noteSignal for SIGUSR2 while it lives.
class SignalWake {
 public:
  SignalWake() {
    prepareSignalWake();
    struct sigaction action {};
    action.sa_handler = noteSignal;
    EXPECT_EQ(0, ::sigaction(SIGUSR2, &action, &saved_));
  }
  ~SignalWake() { (void)::sigaction(SIGUSR2, &saved_, nullptr); }
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;

 private:
  struct sigaction saved_ {};
};

TEST(EventWaitSourcesTest, ASignalHandlersWakeUpEndsTheWaitAndIsReadBack) {
  SignalWake handler;
  Pipe keys = makePipe();
  EventWait wait;
  wait.watch(WaitSource::kKeys, keys.read.get());

  // Raised before the wait starts: not lost, and no deadline needed to end the wait.
  gSeen = 0;
  ASSERT_EQ(0, ::raise(SIGUSR2));
  EXPECT_EQ(WaitEnd::kSignalled, wait.run());
  EXPECT_TRUE(wait.signalled());
  EXPECT_FALSE(wait.ready(WaitSource::kKeys));
  EXPECT_EQ(1, gSeen);

  // Raised while the wait sleeps, long before its deadline.
  wait.until(WaitDeadline::kAction, Clock::now() + std::chrono::seconds(20));
  const pthread_t self = ::pthread_self();
  std::thread other([self] {
    std::this_thread::sleep_for(milliseconds(20));
    ::pthread_kill(self, SIGUSR2);
  });
  EXPECT_EQ(WaitEnd::kSignalled, wait.run());
  other.join();
  EXPECT_TRUE(wait.signalled());
  EXPECT_FALSE(wait.due(WaitDeadline::kAction));

  // A key and a wake-up together: the key ends the wait, and the wake-up is still told.
  ASSERT_EQ(1, ::write(keys.write.get(), "k", 1));
  ASSERT_EQ(0, ::raise(SIGUSR2));
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  EXPECT_TRUE(wait.ready(WaitSource::kKeys));
  EXPECT_TRUE(wait.signalled());

  // A look between two waits neither sleeps nor swallows a wake-up meant for the next wait.
  ASSERT_EQ(0, ::raise(SIGUSR2));
  wait.until(WaitDeadline::kAction, std::nullopt);
  EXPECT_EQ(WaitEnd::kReady, wait.look());
  EXPECT_TRUE(wait.ready(WaitSource::kKeys));
  EXPECT_FALSE(wait.signalled());
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  EXPECT_TRUE(wait.signalled());

  // The wake-up was taken: the next wait does not see it again.
  char key = 0;
  ASSERT_EQ(1, ::read(keys.read.get(), &key, 1));
  wait.until(WaitDeadline::kAction, Clock::now());
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  EXPECT_FALSE(wait.signalled());
  EXPECT_TRUE(wait.due(WaitDeadline::kAction));
}

// Counts its calls and asks for the events of a table, one per call.
class CountingHook final : public WaitHook {
 public:
  explicit CountingHook(std::vector<short> asked) : asked_(std::move(asked)) {}
  short beforeWait() override {
    const short events = calls_ < asked_.size() ? asked_[calls_] : short{0};
    ++calls_;
    return events;
  }
  size_t calls() const { return calls_; }

 private:
  std::vector<short> asked_;
  size_t calls_ = 0;
};

TEST(EventWaitSourcesTest, ANegativeDescriptorIsIgnoredAndItsHookNotAsked) {
  Pipe keys = makePipe();
  ASSERT_EQ(1, ::write(keys.write.get(), "k", 1));
  CountingHook hook({POLLOUT});
  EventWait wait;
  wait.watch(WaitSource::kLine, -1, POLLIN, hook);
  // The keys watched first and then given up: the readable pipe no longer counts.
  wait.watch(WaitSource::kKeys, keys.read.get());
  wait.watch(WaitSource::kKeys, -1);
  wait.until(WaitDeadline::kPause, Clock::now() + milliseconds(20));
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  EXPECT_FALSE(wait.ready(WaitSource::kLine));
  EXPECT_FALSE(wait.ready(WaitSource::kKeys));
  EXPECT_EQ(0, wait.events(WaitSource::kLine));
  EXPECT_EQ(0U, hook.calls());
  EXPECT_TRUE(wait.due(WaitDeadline::kPause));
  EXPECT_EQ(WaitEnd::kDeadline, wait.look());
  EXPECT_EQ(0U, hook.calls());
}

TEST(EventWaitSourcesTest, AHookRunsBeforeEachSleepAndAsksForRoomOnlyWhileItWantsIt) {
  // The write end of a pipe always has room: watched for it, it would end every wait at once.
  Pipe line = makePipe();
  CountingHook hook({POLLOUT, 0});
  EventWait wait;
  wait.watch(WaitSource::kLine, line.write.get(), POLLIN, hook);
  wait.until(WaitDeadline::kPause, Clock::now() + milliseconds(20));
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  EXPECT_EQ(1U, hook.calls());
  EXPECT_EQ(POLLOUT, wait.events(WaitSource::kLine));
  EXPECT_FALSE(wait.due(WaitDeadline::kPause));
  // Nothing queued any more: the same wait now sleeps until its deadline.
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  EXPECT_EQ(2U, hook.calls());
  EXPECT_FALSE(wait.ready(WaitSource::kLine));
  EXPECT_TRUE(wait.due(WaitDeadline::kPause));
  // Watched again without the hook: it is no longer asked.
  wait.watch(WaitSource::kLine, line.write.get(), POLLIN);
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  EXPECT_EQ(2U, hook.calls());
}

}  // namespace
}  // namespace mvex
