#ifndef MVEX_CONSOLE_GIVE_BACK_H_
#define MVEX_CONSOLE_GIVE_BACK_H_

// What giving the user's terminal back writes, and keeping the fatal-signal and stop handlers
// armed with the same bytes, so that a crash or Ctrl+Z leaves the terminal as a normal end does.

#include <string>
#include <string_view>

namespace mvex {

class ConsoleState;

/// The bytes that give the screen back: `statusClear` first (the bytes that take the status
/// line's text away, empty while none is shown), the whole-screen scroll region when the text
/// view was fixed at another size, the default character set, attributes, cursor and keypad
/// reset.
[[nodiscard]] std::string giveBackBytes(ConsoleState& state, std::string_view statusClear);

/// The bytes that start a takeover: the Linux console's font map and keypad transmit mode.
[[nodiscard]] std::string takeOverBytes(ConsoleState& state);

/// Arms the fatal-signal and stop handlers with what `state` gives back (with `statusClear`, as
/// giveBackBytes) and takes over now; to call again whenever one of those bytes changes (size,
/// status line).
void armGiveBack(ConsoleState& state, std::string_view statusClear);

/// As armGiveBack, for the first time: installs the fatal-signal handlers.
void installGiveBack(ConsoleState& state, std::string_view statusClear);

}  // namespace mvex

#endif  // MVEX_CONSOLE_GIVE_BACK_H_
