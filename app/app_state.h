#ifndef MVEX_APP_APP_STATE_H_
#define MVEX_APP_APP_STATE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "app/upload.h"
#include "serial/net_address.h"
#include "serial/port_spec.h"

namespace mvex {

/// The program's settings, from the command line (the port's read once) and fixed ones, and the
/// session's flags: Quit asked for, the line lost. Created once by startUp; a session's running
/// parts are its Session's, the file a Load or Dump names is handed to it.
struct AppState {
  /// The port as named (COM1 to COM4 while they are tried), for what is said of it.
  std::string portName;
  std::string baudText;
  /// Whether the command line named the rate (else `baudText` holds the default).
  bool baudGiven = false;
  int32_t delayMs = 20;
  std::string compilerCommand;
  /// The line's settings read once from the rate and the fixed options (no device name yet);
  /// nothing when the rate is not one.
  std::optional<PortSpec> portSettings;
  /// `portName` read once (setPortName): the settings to open it with as a device, the name
  /// read in; nothing when no name is given, or the name or the rate cannot be read.
  std::optional<PortSpec> portSpec;
  /// `portName` read once as a network line (rfc2217://, tcp://, unix:); nothing for a device
  /// name, or a network name that cannot be read.
  std::optional<NetAddress> netAddress;
  std::string tempFileName;
  int32_t progressCells = 32;
  int32_t charsPerMark = 896;

  /// Read the board's memory back after every Load that ended well and compare (--verify).
  bool verifyLoads = false;
  /// A scripted --load runs: its read-back is the scripted runner's, not the terminal pass's.
  bool verifyByScript = false;

  /// Open a device that another program holds open without a lock (--share).
  bool shareLine = false;

  /// How a Load paces its bytes (--pace, --echo-timeout).
  UploadPace pace;

  bool quitRequested = false;
  /// The line reported a hang-up or failure; it is no longer read until it is back.
  bool lineLost = false;
  /// Whether a lost line is waited for (a session with the terminal loop); a scripted run
  /// without one ends on a lost line instead.
  bool waitsForLostLine = true;
};

}  // namespace mvex

#endif  // MVEX_APP_APP_STATE_H_
