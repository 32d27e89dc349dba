#ifndef MVEX_APP_SESSION_WAIT_H_
#define MVEX_APP_SESSION_WAIT_H_

#include "app/channels.h"
#include "app/session.h"
#include "io/clock.h"
#include "io/event_wait.h"

namespace mvex {

/// The session's own sources a sleep watches, on top of the deadlines its caller set on the
/// wait. Whatever is not named here is watched for nothing this time; the line left unwatched
/// is read by the receiver, which joins such a wait.
struct SessionWait {
  /// The user's keys (and answers), and the end of a key sequence received in part.
  bool keys = false;
  /// The line's events to watch: POLLIN for the board's bytes, POLLOUT for room to write a
  /// byte it did not take; 0 leaves the line to the receiver.
  short lineEvents = 0;
  /// While the line is lost and the session waits for it: its keeper's descriptor and retry
  /// time (only where the line is watched too).
  bool keeper = false;
  /// Room in a slow dump file (a pipe) that holds captured bytes back.
  bool dumpFileRoom = false;
};

/// What ended a sleep of the session.
struct Woken {
  /// A key may be waiting: the terminal sent something, or a key or a key sequence is pending.
  bool keysMayWait = false;
  /// When the sleep ended: the one time the wake-up's handling acts on.
  TimePoint at;
};

/// The session's one place to sleep. Adds the sources `what` names to `wait` (replacing those
/// of the sleep before, so one wait object serves a loop of sleeps and keeps its caller's
/// deadlines) and sleeps until one of them, a deadline of the caller's or a signal ends it; the
/// resident parts (the receiver, the session socket) are handled meanwhile. What ended it is
/// then read from `wait` by name.
Woken sleepInSession(EventWait& wait, const SessionWait& what, const Session& session,
                     Channels& channels);

}  // namespace mvex

#endif  // MVEX_APP_SESSION_WAIT_H_
