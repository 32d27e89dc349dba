#ifndef MVEX_APP_START_UP_H_
#define MVEX_APP_START_UP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "console/user_terminal.h"
#include "io/text.h"
#include "serial/port_spec.h"

namespace mvex {

/// The pacing delay a command-line text asks for: its number value rounded to the nearest whole
/// number, halves to the even neighbour, held inside the signed 32-bit range; 0 (also for a text
/// that begins with no number, such as "echo") becomes the default of 20 ms.
int32_t delayFromText(std::string_view text);

/// What to say of a DELAY text that begins with no number: "echo: not a delay in milliseconds;
/// using 20 ms (for pacing by the board's echo, use --pace echo)."; empty for any other text
/// (an absent or empty one among them).
std::string delayNote(std::string_view text);

/// The line's settings for the rate `baudText`: 8 data bits, no parity, one stop bit, no waits
/// for the modem lines; nothing when `baudText` is not a rate.
std::optional<PortSpec> portSettingsFor(std::string_view baudText);

/// Takes `name` as the port's name and reads it once into `portSpec` and `netAddress`, with the
/// rate's `portSettings` read before.
void setPortName(AppState& app, std::string name);

/// Reads the four positional arguments with their defaults and fixes the remaining settings,
/// showing nothing (a scripted session has no banner). The port is not touched yet.
AppState readSettings(const ArgumentList& arguments);

/// Reads the four positional arguments with their defaults, fixes the remaining settings and shows
/// the five-line banner on `terminal`, after a line naming a terminal type driven as ANSI and
/// before the delayNote of the DELAY argument. The port is not touched yet.
AppState startUp(const ArgumentList& arguments, UserTerminal& terminal);

}  // namespace mvex

#endif  // MVEX_APP_START_UP_H_
