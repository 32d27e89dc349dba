#ifndef MVEX_IO_EVENT_WAIT_H_
#define MVEX_IO_EVENT_WAIT_H_

#include <poll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "io/clock.h"

namespace mvex {

/// The earlier of two deadlines; nothing stands for "no deadline".
[[nodiscard]] std::optional<TimePoint> earliest(std::optional<TimePoint> a,
                                                std::optional<TimePoint> b);

/// Why a wait ended.
enum class WaitEnd {
  kReady,      ///< at least one watched descriptor has an event
  kDeadline,   ///< a deadline passed first (or the poll failed: see EventWait::run)
  kSignalled,  ///< a signal handler called wakeFromSignal (and nothing was ready)
};

/// The descriptors a wait can watch, each named for the part that owns it.
enum class WaitSource : uint8_t {
  kLine,      ///< the line to the board: received bytes, room to write while bytes are queued
  kKeys,      ///< the user's terminal: keys, answers to queries (standard input in plain mode)
  kScreen,    ///< the user's terminal again: room to write the screen's bytes (standard error
              ///< in plain mode)
  kKeeper,    ///< the keeper of a lost line, watching for the device or the server to come back
  kDumpFile,  ///< a slow dump file (a pipe) holding captured bytes back: room to write
  kConnect,   ///< a network connect under way: writable once it succeeded or failed
  kLookup,    ///< the answer of a name lookup under way (a pipe from the process asking)
  kOutput,    ///< standard output or the log of a session without a terminal: room to write
  kCommand,   ///< a command run for the user (the compiler): readable once it ended
  kListener,  ///< the session socket: a client to accept
  kLineRoom,  ///< the line again, for room for a client's bytes it did not take
  kClient,    ///< the first of kSessionClientSlots clients of the session socket (clientSource)
};

/// The most clients the session socket serves at once, each watched under a source of its own.
inline constexpr size_t kSessionClientSlots = 16;

/// The number of WaitSource names, the clients' slots included; follows the last one.
inline constexpr size_t kWaitSourceCount =
    static_cast<size_t>(WaitSource::kClient) + kSessionClientSlots;

/// The source of the session socket's client in slot `index` (below kSessionClientSlots).
[[nodiscard]] constexpr WaitSource clientSource(size_t index) {
  return static_cast<WaitSource>(static_cast<size_t>(WaitSource::kClient) + index);
}

/// The deadlines a wait can have, each named for what is due then.
enum class WaitDeadline : uint8_t {
  kKeySequence,     ///< the end of a key sequence received in part, or keys decoded and not taken
  kUpload,          ///< the next upload step
  kLineRetry,       ///< the keeper's next try to bring a lost line back
  kCaptureSilence,  ///< a capture's silence limit: the board sent nothing for that long
  kReaderRetry,     ///< the next try to open a dump file that waits for its reader
  kAction,          ///< a scripted action's timeout
  kAnswer,          ///< the last moment for the terminal's answer to a query
  kConnect,         ///< the limit of a network connect
  kEndWrites,       ///< the end of the writes to the screen once the program was asked to end
  kPause,           ///< the end of a pause asked for
  kPatience,        ///< the end of the patience with a wait that makes no progress: no reader
                    ///< came, a file or an output took nothing
  kGrace,           ///< the end of the grace a command asked to end has before it is killed
};

/// The number of WaitDeadline names; follows the last one.
inline constexpr size_t kWaitDeadlineCount = static_cast<size_t>(WaitDeadline::kGrace) + 1;

/// Work a source does right before each sleep, implemented by the part that owns the source:
/// a line sends what it queued as far as the descriptor takes it, and then asks for room to
/// write only while bytes still wait, so a wait never wakes for room nobody needs.
class WaitHook {
 public:
  /// Called right before each sleep of a wait watching a valid descriptor with this hook; returns
  /// the poll events to watch this time on top of those the source was added with (0: none).
  virtual short beforeWait() = 0;

 protected:
  ~WaitHook() = default;
};

class EventWait;

/// A part that joins the waits of others and handles what woke it before the wait goes on, so
/// that the caller's wait ends only for something of the caller's own. The application's
/// receiver keeps reading the line while the program waits for something else: it joins every
/// wait that watches neither the line nor its keeper (a key, a question's answer, a terminal's
/// answer, a compiler's end), under the names WaitSource::kLine, WaitSource::kKeeper and
/// WaitDeadline::kLineRetry (setResidentPart). The session socket serves its clients in every
/// wait of the program, under WaitSource::kListener and the clients' sources (joinEveryWait).
class ResidentPart {
 public:
  /// Adds the part's sources and deadlines to `wait`, under its own names only; false when it
  /// does not join this wait (it added nothing).
  virtual bool addTo(EventWait& wait) = 0;
  /// Handles what the last run of `wait` found for the part's sources. Waits begun meanwhile (a
  /// log that waits for room) go on without any resident part.
  virtual void handle(const EventWait& wait) = 0;

 protected:
  ~ResidentPart() = default;
};

/// Makes `part` join the program's waits that leave the line to it from now on (nothing: none).
/// The part is not owned and must stay valid until it is replaced.
void setResidentPart(ResidentPart* part);

/// The most parts that join every wait at once (joinEveryWait).
inline constexpr size_t kEveryWaitParts = 4;

/// Makes `part` join every wait of the program from now on, also those that read the line
/// themselves; false, and nothing changes, when kEveryWaitParts are joined already. The part
/// is not owned and must stay valid until leaveEveryWait.
[[nodiscard]] bool joinEveryWait(ResidentPart& part);

/// `part` joins no wait from now on; a part that never joined is ignored.
void leaveEveryWait(ResidentPart& part);

/// The program's one wait, filled from named sources: each part adds its descriptor under its
/// WaitSource and what is due under its WaitDeadline, `run` sleeps until one of them has
/// something (or a signal handler calls wakeFromSignal), and what ended it is read by name.
/// Holds everything in fixed arrays: filling and running it never allocates. A source or a
/// deadline added again replaces the one before, so one object can serve a loop of waits.
class EventWait {
 public:
  EventWait();

  /// Watches `fd` for `events` under `source`, in place of what was watched under it before.
  /// A negative descriptor watches nothing (a lost line, a file that holds nothing back).
  void watch(WaitSource source, int fd, short events = POLLIN);

  /// As watch above, and asks `hook` right before each sleep (see WaitHook). The hook is not
  /// owned and must outlive the waits it is part of; it is not called for a negative `fd`.
  void watch(WaitSource source, int fd, short events, WaitHook& hook);

  /// Ends the wait at `at` under `name`, in place of the deadline set under it before; nothing
  /// removes it. A time already past makes the next wait look at the descriptors and return.
  void until(WaitDeadline name, std::optional<TimePoint> at);

  /// Sleeps until a watched descriptor has an event (POLLHUP, POLLERR and POLLNVAL included),
  /// the earliest deadline passes, or a signal handler calls wakeFromSignal. The resident parts
  /// (the one the wait leaves the line to, and those that join every wait) are handled at each
  /// wake-up, and the wait goes on until something of its own caller's ends it; their sources
  /// and deadlines are taken out again before it returns.
  /// Without a deadline it sleeps for as long as that takes. Interrupted system calls are resumed
  /// with the time that is left; a failing poll ends the wait as a deadline would, after a short
  /// pause, with nothing ready and due only the deadlines truly passed, so no caller can spin
  /// on it and none takes it for a time-out. Results of an earlier run are forgotten first.
  WaitEnd run();

  /// Looks at the descriptors without sleeping (hooks asked as for run): kReady when one has an
  /// event, else kDeadline; `due` then reads the clock of this moment. A signal's wake-up is
  /// left for the next run, so a look between two waits cannot swallow it.
  WaitEnd look();

  /// After a run or a look: true when the descriptor under `source` had an event.
  [[nodiscard]] bool ready(WaitSource source) const;

  /// After a run or a look: the events the descriptor under `source` had (0 when none, or not
  /// watched).
  [[nodiscard]] short events(WaitSource source) const;

  /// After a run or a look: true when the deadline under `name` was set and had passed when the
  /// wait ended. A wait ended by the earliest deadline always finds that one due.
  [[nodiscard]] bool due(WaitDeadline name) const;

  /// After a run or a look: the time it ended, the one time the parts that handle its wake-up
  /// act on (a wait ended by its earliest deadline ended at that deadline). Before any: now.
  [[nodiscard]] TimePoint endedAt() const { return endedAt_.value_or(Clock::now()); }

  /// After a run: true when a signal handler's wake-up was taken, even if a descriptor was ready
  /// too.
  [[nodiscard]] bool signalled() const { return signalled_; }

  /// The earliest deadline set; nothing when there is none.
  [[nodiscard]] std::optional<TimePoint> deadline() const;

 private:
  // Sets each entry's events for this wait, asking the hooks, and forgets the last results.
  void prepare();
  // One sleep, as run describes it without the resident part; true when the poll failed.
  bool sleepOnce();
  // Whether something the caller added (not a resident part) ended the last sleep.
  [[nodiscard]] bool endedForCaller() const;
  // Whether the line's resident part joins this wait: the caller watches neither the line nor
  // its keeper.
  [[nodiscard]] bool leavesLineToResident() const;
  // Asks the resident parts that join this wait to add themselves; how many did, in `joined`.
  size_t addResidents(std::array<ResidentPart*, kEveryWaitParts + 1>& joined);
  // Takes the resident parts' sources and deadlines out again.
  void dropResidents();

  std::array<pollfd, kWaitSourceCount + 1> entries_{};  // the last one: the wake-up channel
  std::array<short, kWaitSourceCount> wanted_{};
  std::array<WaitHook*, kWaitSourceCount> hooks_{};
  std::array<std::optional<TimePoint>, kWaitDeadlineCount> deadlines_{};
  // What the resident parts added to this wait, and whether one is adding now.
  std::array<bool, kWaitSourceCount> residentSources_{};
  std::array<bool, kWaitDeadlineCount> residentDeadlines_{};
  bool addingResident_ = false;
  std::optional<TimePoint> endedAt_;
  bool signalled_ = false;
};

/// Ends the wait that is running, or the next one, early. Async-signal-safe: for handlers that
/// set a flag the loop must look at (window size, stop and continue, termination).
void wakeFromSignal();

/// For the handler of a signal that ends the program: notes that the program is to stop and
/// ends the running wait, as wakeFromSignal does. Async-signal-safe.
void stopFromSignal(int signal);

/// The signal given to stopFromSignal; 0 while none was. Waits that may last (a name lookup, a
/// connect, a compiler's end, room for output) give up once it is set.
[[nodiscard]] int stopSignalNoted();

/// Makes the wake-up channel ready; call once before installing handlers that use it. Safe to
/// call again.
void prepareSignalWake();

}  // namespace mvex

#endif  // MVEX_IO_EVENT_WAIT_H_
