#ifndef MVEX_CONSOLE_STATUS_LINE_H_
#define MVEX_CONSOLE_STATUS_LINE_H_

// The terminal's status line: a place apart from the screen's cells (a status row of its own,
// or the window's title) that some terminal descriptions name. Text shown there never touches
// what the screen shows.

#include <string>
#include <string_view>

#include "console/status_capability.h"

namespace mvex {

class ConsoleState;

/// The bytes that show `text` on the status line of `state`'s description: printable ASCII
/// kept and any other byte as '?', cut at the line's width, padded with blanks over a longer
/// text shown before. Empty when the description has no status line.
[[nodiscard]] std::string statusShowBytes(ConsoleState& state, std::string_view text);

/// The bytes that take away what was shown: `ds` where the description has it, else an empty
/// text (what was there before cannot be read back). Empty without a status line. Changes
/// nothing, so the same bytes can be prepared for a give-back before they are needed.
[[nodiscard]] std::string statusClearBytes(ConsoleState& state);

/// What a give-back must write for the status line: statusClearBytes while text is shown there,
/// nothing otherwise.
[[nodiscard]] std::string statusGiveBackBytes(ConsoleState& state);

}  // namespace mvex

#endif  // MVEX_CONSOLE_STATUS_LINE_H_
