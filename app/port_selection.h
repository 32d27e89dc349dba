#ifndef MVEX_APP_PORT_SELECTION_H_
#define MVEX_APP_PORT_SELECTION_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/channels.h"
#include "app/script_runner.h"
#include "app/session.h"
#include "io/error_number.h"
#include "io/session_listener.h"
#include "io/with_reason.h"
#include "serial/network_line.h"
#include "serial/serial_port.h"

namespace mvex {

/// Opens a port with its settings; ErrorNumber::kSuccess when it is open.
using PortOpener = std::function<ErrorNumber(const PortSpec& portSpec)>;

/// What a name of the form HOST:PORT adds to the reason it did not open as a device.
inline constexpr std::string_view kNetworkNameHint =
    " (a network line is rfc2217://HOST:PORT or tcp://HOST:PORT)";

/// "BAUD: not a rate (a number of baud, such as 9600)", for a BAUD argument that is no number.
std::string notARateReason(std::string_view baudText);

/// Opens channel 1: the port named on the command line (`portSpec`), once, or else the first of
/// COM1 to COM4 that opens, leaving its name in `portName` and `portSpec`. Returns the result of the last attempt
/// (ErrorNumber::kBadCall, with nothing tried, when the rate or the name cannot be read).
[[nodiscard]] ErrorNumber openChannel(AppState& app, const PortOpener& open);

/// The rate to ask a network server for: the rate of `portSettings` (nothing when the baud text
/// is not a valid rate).
std::optional<int32_t> networkRate(const AppState& app);

/// Opens `line` to the server named by `portName` (`netAddress`: rfc2217://HOST:PORT,
/// tcp://HOST:PORT or unix:PATH) at
/// the rate of `baudText`. Returns kSuccess with the line open and the reason empty; kCannotOpen
/// with the reason one line "NAME: WHY" ("connection refused", "no such host", "timed out", a
/// malformed address or rate) and the line closed.
[[nodiscard]] OpenResult openNetworkLine(const AppState& app, NetworkLine& line);

/// The settings of a line in short: rate, data bits, parity letter and stop bits ("9600 8N1").
std::string settingsText(const PortSpec& portSpec);

/// The line that says which line opened, shown after the banner: "Connected: NAME at SETTINGS."
/// with, in brackets after NAME, the device node when NAME is another name for it (COM1, a
/// by-id link) and what the board is (`description`, such as "FT232R USB UART, serial A1B2C3"):
/// "Connected: /dev/ttyUSB0 (FT232R USB UART, serial A1B2C3) at 9600 8N1."
std::string connectedText(const std::string& name, const std::string& node,
                          const std::string& description, const std::string& settings);

/// What a session does once its line is open.
struct SessionPlan {
  /// Runs first on the open line (a script's actions); none: nothing runs first.
  std::function<ScriptResult(Session&, Channels&)> firstSteps;
  /// Whether the terminal loop runs afterwards until Quit; else the session ends there.
  bool terminalLoop = true;
  /// Sees every received block (the log); none: nobody.
  ReceivedWatcher* watcher = nullptr;
  /// The session socket whose clients share the line while it is held; none: no socket.
  SessionListener* listener = nullptr;
};

/// Opens the line (a network line for an rfc2217:// or tcp:// name, else the serial port), runs
/// the plan's first steps and the terminal loop until Quit and ends the session (line closed,
/// settings put back, temporary file deleted); or, when no line opens, says why. Returns the
/// process exit status: kDone for a session with the terminal loop; without it the status of the
/// first steps; kNoPort when no line opened (after "Can't open serial port. Press any key..."
/// too).
[[nodiscard]] ExitStatus selectPortAndRun(AppState& app, SerialPort& port, DataFile& file,
                                          UserTerminal& terminal, const SessionPlan& plan = {});

}  // namespace mvex

#endif  // MVEX_APP_PORT_SELECTION_H_
