/*
 * Tests EventWait: a run ends when a watched pipe end is readable or hung up and reports the
 * events per source, ends at a deadline, or ends when a signal handler calls wakeFromSignal, and
 * earliest() picks the sooner time. The second group installs a ResidentPart with setResidentPart
 * and checks that it joins only waits that do not watch kLine themselves. Parts joined with
 * joinEveryWait are served in every wait until leaveEveryWait. Every descriptor is a pipe end
 * owned by a UniqueFd for the test's span.
 */
#include "io/event_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "io/unique_fd.h"

namespace mvex {
namespace {

// Both ends are owned, so a test closes one early by resetting it, and the rest close when the
// Pipe leaves scope.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// pipe() fills element 0 with the read end and element 1 with the write end, hence the order in
// the braces.
Pipe makePipe() {
  int ends[2];
  EXPECT_EQ(0, ::pipe(ends));
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(EventWaitTest, EndsWhenADescriptorIsReadableAndSaysWhichOne) {
  Pipe quiet = makePipe();
  Pipe busy = makePipe();
  ASSERT_EQ(1, ::write(busy.write.get(), "x", 1));
  EventWait wait;
  wait.watch(WaitSource::kKeys, quiet.read.get());
  // A source watched with -1 takes no part in the wait and reports no events; no deadline is set,
  // so only the busy pipe's byte can end this run.
  wait.watch(WaitSource::kScreen, -1);
  wait.watch(WaitSource::kLine, busy.read.get());
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  EXPECT_EQ(0, wait.events(WaitSource::kKeys));
  EXPECT_EQ(0, wait.events(WaitSource::kScreen));
  EXPECT_EQ(POLLIN, wait.events(WaitSource::kLine));
}

TEST(EventWaitTest, ReportsAHangUpAsAnEvent) {
  Pipe pipe = makePipe();
  pipe.write.reset();
  EventWait wait;
  wait.watch(WaitSource::kLine, pipe.read.get());
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  // Only the POLLHUP bit is checked; other bits reported alongside it do not matter here.
  EXPECT_NE(0, wait.events(WaitSource::kLine) & POLLHUP);
}

TEST(EventWaitTest, EndsAtTheDeadlineWhenNothingHappens) {
  Pipe pipe = makePipe();
  EventWait wait;
  wait.watch(WaitSource::kLine, pipe.read.get());
  const TimePoint deadline = Clock::now() + std::chrono::milliseconds(30);
  wait.until(WaitDeadline::kAction, deadline);
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  // Checks that run() did not return before the deadline it was given.
  EXPECT_GE(Clock::now(), deadline);
  // A deadline already past returns at once.
  wait.until(WaitDeadline::kAction, Clock::now());
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
}

// Set only by the handler and cleared by the test; volatile sig_atomic_t is the type a handler may
// store to.
volatile sig_atomic_t gSeen = 0;
void noteSignal(int) {
  gSeen = 1;
  // This call is what the wait sees; gSeen only proves that the handler ran.
  wakeFromSignal();
}

TEST(EventWaitTest, ASignalHandlerEndsAWaitWithoutDeadline) {
  prepareSignalWake();
  // sa_flags stays zero, so SA_RESTART is unset; the old action is kept in `saved` and put back at
  // the end.
  struct sigaction action {};
  action.sa_handler = noteSignal;
  struct sigaction saved {};
  ASSERT_EQ(0, ::sigaction(SIGUSR2, &action, &saved));
  // With SA_RESTART unset or set alike, the wake-up byte ends the wait; a signal that comes
  // before the wait starts is not lost either.
  gSeen = 0;
  // raise() delivers to this thread before it returns, so the handler has already run before the
  // wait exists.
  ASSERT_EQ(0, ::raise(SIGUSR2));
  Pipe pipe = makePipe();
  EventWait wait;
  wait.watch(WaitSource::kLine, pipe.read.get());
  EXPECT_EQ(WaitEnd::kSignalled, wait.run());
  EXPECT_EQ(1, gSeen);

  // pthread_kill aims at this thread, the one blocked in run(); a signal sent to the whole process
  // could be taken by the helper thread instead.
  const pthread_t self = ::pthread_self();
  std::thread other([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(self, SIGUSR2);
  });
  // The 20-second deadline is only a bound: kSignalled shows that the wake-up, about 20 ms in,
  // ended the wait.
  wait.until(WaitDeadline::kAction, Clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(WaitEnd::kSignalled, wait.run());
  other.join();
  // Puts back the saved action so that later tests in this process find SIGUSR2 as it was.
  ASSERT_EQ(0, ::sigaction(SIGUSR2, &saved, nullptr));
}

TEST(EventWaitTest, EarliestKeepsTheSoonerDeadline) {
  const TimePoint now = Clock::now();
  const TimePoint later = now + std::chrono::seconds(1);
  // An empty optional counts as no deadline: a present time wins over it, and two empties give
  // empty.
  EXPECT_EQ(now, earliest(now, later));
  EXPECT_EQ(now, earliest(later, now));
  EXPECT_EQ(later, earliest(std::nullopt, later));
  EXPECT_FALSE(earliest(std::nullopt, std::nullopt).has_value());
}

}  // namespace
}  // namespace mvex

namespace mvex {
namespace {

/// A resident part that reads what comes on its pipe as the line, when it joins.
class PipeResident final : public ResidentPart {
 public:
  explicit PipeResident(int fd) : fd_(fd) {}
  // When `joins` is false it adds no source and returns false, and the tests expect handle() never
  // to be called then.
  bool addTo(EventWait& wait) override {
    if (!joins) return false;
    wait.watch(WaitSource::kLine, fd_);
    return true;
  }
  void handle(const EventWait& wait) override {
    // Counts every call, including those where the line is not ready; each call reads at most 64
    // bytes.
    ++handled;
    if (!wait.ready(WaitSource::kLine)) return;
    char buffer[64];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) taken.append(buffer, static_cast<size_t>(got));
  }
  bool joins = true;
  int handled = 0;
  std::string taken;

 private:
  // Not owned: the test's Pipe closes it.
  int fd_;
};

/// Sets the resident part for as long as it lives.
struct ResidentScope {
  explicit ResidentScope(ResidentPart& part) { setResidentPart(&part); }
  // Clearing the part on destruction keeps the global from pointing at a PipeResident that is gone
  // when later tests run.
  ~ResidentScope() { setResidentPart(nullptr); }
};

TEST(EventWaitResidentTest, TheResidentPartReadsTheLineWhileTheCallerWaitsForItsOwnSource) {
  Pipe line = makePipe();
  Pipe keys = makePipe();
  PipeResident resident(line.read.get());
  const ResidentScope scope(resident);
  // Three two-byte pieces 20 ms apart, then the key: the line's bytes can only be taken by the
  // resident part, in at least three handle() calls, before the key ends the run.
  std::thread board([&] {
    for (const char* piece : {"ab", "cd", "ef"}) {
      (void)!::write(line.write.get(), piece, 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)!::write(keys.write.get(), "k", 1);
  });
  EventWait wait;
  wait.watch(WaitSource::kKeys, keys.read.get());
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  board.join();
  // The caller's wait ended for its key alone; the line's bytes went to the resident part.
  EXPECT_TRUE(wait.ready(WaitSource::kKeys));
  EXPECT_FALSE(wait.ready(WaitSource::kLine));
  EXPECT_EQ(resident.taken, "abcdef");
  EXPECT_GE(resident.handled, 3);
}

TEST(EventWaitResidentTest, AWaitThatReadsTheLineItselfOrAResidentThatStaysOutIsLeftAlone) {
  Pipe line = makePipe();
  PipeResident resident(line.read.get());
  const ResidentScope scope(resident);
  ASSERT_EQ(1, ::write(line.write.get(), "x", 1));
  EventWait own;
  // The caller watches kLine itself, so the resident part stays out and the byte is left for the
  // caller.
  own.watch(WaitSource::kLine, line.read.get());
  EXPECT_EQ(WaitEnd::kReady, own.run());
  EXPECT_TRUE(own.ready(WaitSource::kLine));
  EXPECT_EQ(resident.handled, 0);
  EXPECT_EQ(resident.taken, "");

  resident.joins = false;
  EventWait other;
  // With no source watched and the resident part out, only this 20 ms deadline can end the run.
  other.until(WaitDeadline::kPause, Clock::now() + std::chrono::milliseconds(20));
  EXPECT_EQ(WaitEnd::kDeadline, other.run());
  EXPECT_EQ(resident.handled, 0);
  EXPECT_EQ(resident.taken, "");
}

TEST(EventWaitResidentTest, ACallersDeadlineEndsTheWaitAfterTheResidentPartWasHandled) {
  Pipe line = makePipe();
  PipeResident resident(line.read.get());
  const ResidentScope scope(resident);
  // Written before the wait, so the resident part reads them on an early pass; the run still goes
  // on until the caller's 30 ms deadline.
  ASSERT_EQ(3, ::write(line.write.get(), "xyz", 3));
  EventWait wait;
  wait.until(WaitDeadline::kPause, Clock::now() + std::chrono::milliseconds(30));
  EXPECT_EQ(WaitEnd::kDeadline, wait.run());
  EXPECT_TRUE(wait.due(WaitDeadline::kPause));
  EXPECT_EQ(resident.taken, "xyz");
}

/// A part that joins every wait and takes what comes on its pipe under the last client slot.
class PipeEveryWait final : public ResidentPart {
 public:
  explicit PipeEveryWait(int fd) : fd_(fd) {}
  // Unlike PipeResident, it returns true every time, so it is added even to waits that watch kLine
  // themselves.
  bool addTo(EventWait& wait) override {
    wait.watch(clientSource(kSessionClientSlots - 1), fd_);
    return true;
  }
  void handle(const EventWait& wait) override {
    if (!wait.ready(clientSource(kSessionClientSlots - 1))) return;
    char buffer[64];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) taken.append(buffer, static_cast<size_t>(got));
  }
  std::string taken;

 private:
  int fd_;
};

TEST(EventWaitResidentTest, APartOfEveryWaitIsServedAlsoInAWaitThatReadsTheLineItself) {
  Pipe line = makePipe();
  Pipe client = makePipe();
  Pipe board = makePipe();
  PipeResident resident(line.read.get());
  PipeEveryWait every(client.read.get());
  const ResidentScope scope(resident);
  ASSERT_TRUE(joinEveryWait(every));
  std::thread writer([&] {
    for (const char* piece : {"ab", "cd"}) {
      (void)!::write(client.write.get(), piece, 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)!::write(board.write.get(), "b", 1);
  });
  // The caller reads its own line: the line's resident part stays out, the other is served
  // and the wait ends for the caller's line alone.
  EventWait wait;
  wait.watch(WaitSource::kLine, board.read.get());
  EXPECT_EQ(WaitEnd::kReady, wait.run());
  writer.join();
  EXPECT_TRUE(wait.ready(WaitSource::kLine));
  // The part's source is served for it, not reported as ready to the caller.
  EXPECT_FALSE(wait.ready(clientSource(kSessionClientSlots - 1)));
  EXPECT_EQ(every.taken, "abcd");
  EXPECT_EQ(resident.handled, 0);

  // A wait that leaves the line: both parts are served, the caller's deadline ends it.
  ASSERT_EQ(2, ::write(client.write.get(), "ef", 2));
  ASSERT_EQ(2, ::write(line.write.get(), "xy", 2));
  EventWait other;
  other.until(WaitDeadline::kPause, Clock::now() + std::chrono::milliseconds(30));
  EXPECT_EQ(WaitEnd::kDeadline, other.run());
  EXPECT_EQ(every.taken, "abcdef");
  EXPECT_EQ(resident.taken, "xy");

  leaveEveryWait(every);
  // After leaving, this byte stays unread in the pipe through the 10 ms wait.
  ASSERT_EQ(1, ::write(client.write.get(), "g", 1));
  EventWait after;
  after.until(WaitDeadline::kPause, Clock::now() + std::chrono::milliseconds(10));
  EXPECT_EQ(WaitEnd::kDeadline, after.run());
  EXPECT_EQ(every.taken, "abcdef") << "a part that left joins no wait";
}

}  // namespace
}  // namespace mvex
