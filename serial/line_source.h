#ifndef MVEX_SERIAL_LINE_SOURCE_H_
#define MVEX_SERIAL_LINE_SOURCE_H_

#include <poll.h>

#include "io/event_wait.h"
#include "serial/line.h"

namespace mvex {

/// The line as a source of the program's one wait: watched for received bytes and, while the
/// line keeps bytes its descriptor has not taken yet (a network line's queue, a connect under
/// way), for room to write. Right before each sleep it sends what the line queued, so bytes
/// queued while the program waits for something else still leave, and a wait never wakes for
/// room nobody needs.
class LineSource final : public WaitHook {
 public:
  /// The source of `line`, which must outlive it.
  explicit LineSource(Line& line) : line_(line) {}

  /// Adds the line to `wait` under WaitSource::kLine for `events` (received bytes unless told
  /// otherwise), this hook asked before each sleep. A lost line is watched for nothing and
  /// not flushed.
  void addTo(EventWait& wait, bool lost, short events = POLLIN);

  /// Sends what the line queued, as far as its descriptor takes it now; POLLOUT while bytes
  /// still wait (or a connect is under way), else nothing more.
  short beforeWait() override;

 private:
  Line& line_;
};

}  // namespace mvex

#endif  // MVEX_SERIAL_LINE_SOURCE_H_
