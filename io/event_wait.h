#ifndef MVEX_IO_EVENT_WAIT_H_
#define MVEX_IO_EVENT_WAIT_H_

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>

namespace mvex {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

/// The earlier of two deadlines; nothing stands for "no deadline".
[[nodiscard]] std::optional<TimePoint> earliest(std::optional<TimePoint> a,
                                                std::optional<TimePoint> b);

/// Why a wait ended.
enum class WaitEnd {
  kReady,      ///< at least one descriptor has an event in its `revents`
  kDeadline,   ///< the deadline passed first
  kSignalled,  ///< a signal handler called wakeFromSignal (and nothing was ready)
};

/// The program's one wait: sleeps until one of `entries` has an event (its `revents` is set,
/// POLLHUP and POLLERR included), `deadline` passes (nothing: no deadline), or a signal
/// handler calls wakeFromSignal. Entries with a negative descriptor are ignored. Interrupted
/// system calls are resumed with the time that is left; a failing poll ends the wait as a
/// deadline would, so no caller can spin on it.
WaitEnd waitForEvents(std::span<pollfd> entries, std::optional<TimePoint> deadline);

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
