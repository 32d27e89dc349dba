#ifndef MVEX_APP_LINE_LOSS_H_
#define MVEX_APP_LINE_LOSS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "app/channels.h"
#include "app/session.h"

namespace mvex {

/// The most received bytes one pass takes from the line before it looks at the keys, so that
/// Esc gets through a flood.
inline constexpr size_t kDrainLimit = 65536;

/// Appends what the line holds now to `block` (at most kDrainLimit bytes), and shows the new
/// bytes to the channels' watcher. True when the line reported a hang-up or failure instead:
/// the caller handles `block` first, then the loss.
[[nodiscard]] bool readLine(Channels& channels, std::string& block);

/// The next received bytes for the line's reader: what the receiver read ahead for it first
/// (logged already), else what the line holds now (readLine). True when the line hung up or
/// failed after them: the caller handles `block` first, then the loss. A lost line is not read.
[[nodiscard]] bool takeReceived(Session& session, Channels& channels, std::string& block);

/// The line hung up or failed: says "Line lost: NAME. Waiting for it to come back..." (or why
/// it will not come back), stops a
/// running upload (with the count of bytes it sent; its file is closed) and hands the line to
/// the keeper, which watches for its return from `now` on. A dump in progress is ended by its
/// capture loop.
void noteLineLost(Session& session, Channels& channels, TimePoint now);

/// Says once per connection that the server did not take the line settings asked for, when
/// the line reports so: "Line settings not set: NAME keeps the server's own."
void noteSettingsRefused(Channels& channels);

/// While the line is lost, after a wait: lets the keeper look at what woke it; when the line
/// is open again, says "Line back: NAME." and reads from it again. What the keeper has to say
/// meanwhile is shown on lines of its own. `now`: the time of the wait's end.
void checkLineBack(AppState& app, Channels& channels, TimePoint now);

}  // namespace mvex

#endif  // MVEX_APP_LINE_LOSS_H_
