#include "app/session_wait.h"

#include <poll.h>

#include "serial/line_source.h"

namespace mvex {

Woken sleepInSession(EventWait& wait, const SessionWait& what, const Session& session,
                     Channels& channels) {
  // The hook sends what the line queued right before the sleep; it lives as long as the sleep.
  LineSource line(channels.serial);
  if (what.lineEvents != 0) {
    line.addTo(wait, session.app.lineLost, what.lineEvents);
  } else {
    wait.watch(WaitSource::kLine, -1);
  }
  const bool keeperWatched =
      what.keeper && what.lineEvents != 0 && session.app.lineLost && channels.keeper != nullptr;
  wait.watch(WaitSource::kKeeper, keeperWatched ? channels.keeper->watchFd() : -1,
             keeperWatched ? channels.keeper->watchEvents() : POLLIN);
  wait.until(WaitDeadline::kLineRetry,
             keeperWatched ? channels.keeper->retryAt() : std::optional<TimePoint>());
  wait.watch(WaitSource::kKeys, what.keys ? channels.terminal.keyFd() : -1);
  const std::optional<TimePoint> keyDeadline =
      what.keys ? channels.terminal.keyDeadline() : std::nullopt;
  wait.until(WaitDeadline::kKeySequence, keyDeadline);
  wait.watch(WaitSource::kDumpFile, what.dumpFileRoom ? channels.file.writeWaitFd() : -1,
             POLLOUT);
  // Bytes read ahead for a reader of the line are there already: the wait only looks.
  if ((what.lineEvents & POLLIN) != 0 && session.receiver.readAhead.pending()) {
    (void)wait.look();
  } else {
    (void)wait.run();
  }
  // The hook is gone with this sleep: the next one adds the line again, or nothing.
  wait.watch(WaitSource::kLine, -1);
  return {keyDeadline.has_value() || wait.ready(WaitSource::kKeys), wait.endedAt()};
}

}  // namespace mvex
