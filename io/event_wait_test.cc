#include "io/event_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "io/unique_fd.h"

namespace mvex {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int ends[2];
  EXPECT_EQ(0, ::pipe(ends));
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(EventWaitTest, EndsWhenADescriptorIsReadableAndSaysWhichOne) {
  Pipe quiet = makePipe();
  Pipe busy = makePipe();
  ASSERT_EQ(1, ::write(busy.write.get(), "x", 1));
  pollfd entries[] = {{quiet.read.get(), POLLIN, 0}, {-1, POLLIN, 0}, {busy.read.get(), POLLIN, 0}};
  EXPECT_EQ(WaitEnd::kReady, waitForEvents(entries, std::nullopt));
  EXPECT_EQ(0, entries[0].revents);
  EXPECT_EQ(0, entries[1].revents);
  EXPECT_EQ(POLLIN, entries[2].revents);
}

TEST(EventWaitTest, ReportsAHangUpAsAnEvent) {
  Pipe pipe = makePipe();
  pipe.write.reset();
  pollfd entry{pipe.read.get(), POLLIN, 0};
  EXPECT_EQ(WaitEnd::kReady, waitForEvents(std::span(&entry, 1), std::nullopt));
  EXPECT_NE(0, entry.revents & POLLHUP);
}

TEST(EventWaitTest, EndsAtTheDeadlineWhenNothingHappens) {
  Pipe pipe = makePipe();
  pollfd entry{pipe.read.get(), POLLIN, 0};
  const TimePoint deadline = Clock::now() + std::chrono::milliseconds(30);
  EXPECT_EQ(WaitEnd::kDeadline, waitForEvents(std::span(&entry, 1), deadline));
  EXPECT_GE(Clock::now(), deadline);
  // A deadline already past returns at once.
  EXPECT_EQ(WaitEnd::kDeadline, waitForEvents(std::span(&entry, 1), Clock::now()));
}

volatile sig_atomic_t gSeen = 0;
void noteSignal(int) {
  gSeen = 1;
  wakeFromSignal();
}

TEST(EventWaitTest, ASignalHandlerEndsAWaitWithoutDeadline) {
  prepareSignalWake();
  struct sigaction action {};
  action.sa_handler = noteSignal;
  struct sigaction saved {};
  ASSERT_EQ(0, ::sigaction(SIGUSR2, &action, &saved));
  // With SA_RESTART unset or set alike, the wake-up byte ends the wait; a signal that comes
  // before the wait starts is not lost either.
  gSeen = 0;
  ASSERT_EQ(0, ::raise(SIGUSR2));
  Pipe pipe = makePipe();
  pollfd entry{pipe.read.get(), POLLIN, 0};
  EXPECT_EQ(WaitEnd::kSignalled, waitForEvents(std::span(&entry, 1), std::nullopt));
  EXPECT_EQ(1, gSeen);

  const pthread_t self = ::pthread_self();
  std::thread other([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(self, SIGUSR2);
  });
  EXPECT_EQ(WaitEnd::kSignalled,
            waitForEvents(std::span(&entry, 1), Clock::now() + std::chrono::seconds(20)));
  other.join();
  ASSERT_EQ(0, ::sigaction(SIGUSR2, &saved, nullptr));
}

TEST(EventWaitTest, EarliestKeepsTheSoonerDeadline) {
  const TimePoint now = Clock::now();
  const TimePoint later = now + std::chrono::seconds(1);
  EXPECT_EQ(now, earliest(now, later));
  EXPECT_EQ(now, earliest(later, now));
  EXPECT_EQ(later, earliest(std::nullopt, later));
  EXPECT_FALSE(earliest(std::nullopt, std::nullopt).has_value());
}

}  // namespace
}  // namespace mvex
