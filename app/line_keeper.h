#ifndef MVEX_APP_LINE_KEEPER_H_
#define MVEX_APP_LINE_KEEPER_H_

#include <poll.h>

#include <optional>
#include <string>
#include <vector>

#include "io/event_wait.h"

namespace mvex {

/// Gets a lost line back: closes what is left of it, watches for the device (or the server) to
/// come back, and opens it again with the same settings.
class LineKeeper {
 public:
  virtual ~LineKeeper() = default;

  /// The line was lost at `now`: closes it (and gives up its lock) and starts watching for its
  /// return.
  virtual void lost(TimePoint now) = 0;

  /// While the line is lost: the descriptor whose events may mean it is back (-1: none).
  [[nodiscard]] virtual int watchFd() = 0;

  /// The poll events `watchFd` is watched for (a connection in progress waits to be writable).
  [[nodiscard]] virtual short watchEvents() { return POLLIN; }

  /// While the line is lost: when to try again by the clock (nothing: only on an event).
  [[nodiscard]] virtual std::optional<TimePoint> retryAt() = 0;

  /// Takes the watch's events and, when the line may be back (or a retry is due at `now`), tries
  /// to open it again. True when the line is open again; the caller then reads from it as before.
  [[nodiscard]] virtual bool tryBack(TimePoint now) = 0;

  /// The line's name as the user gave it, for the messages.
  [[nodiscard]] virtual const std::string& name() const = 0;

  /// The line shown when the line is lost: "Line lost: NAME. Waiting for it to come back..."
  /// unless the keeper knows it will not come back.
  [[nodiscard]] virtual std::string lostMessage() const {
    return "Line lost: " + name() + ". Waiting for it to come back...";
  }

  /// The line shown when the line is back: "Line back: NAME."
  [[nodiscard]] virtual std::string backMessage() const { return "Line back: " + name() + "."; }

  /// Lines the keeper has to say while it waits (who has the device, what came back instead
  /// of the board), taken out; each is said once.
  [[nodiscard]] virtual std::vector<std::string> takeNotes() { return {}; }
};

}  // namespace mvex

#endif  // MVEX_APP_LINE_KEEPER_H_
