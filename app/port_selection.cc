#include "app/port_selection.h"

#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/device_keeper.h"
#include "app/line_loss.h"
#include "app/network_keeper.h"
#include "app/receiver.h"
#include "app/session_socket.h"
#include "app/start_up.h"
#include "app/terminal_loop.h"
#include "io/data_file.h"
#include "io/text.h"
#include "serial/device_identity.h"
#include "serial/line_settings.h"
#include "serial/net_address.h"
#include "serial/port_spec.h"

namespace mvex {

namespace {

constexpr int kProbedPorts = 4;

void shutDown(AppState& app) {
  (void)deleteFile(app.tempFileName);  // usually there is no temporary file to delete
}

// Each port tried gets one line saying why it did not open. Only a terminal waits for a key.
ExitStatus giveUp(AppState& app, UserTerminal& terminal, const std::vector<std::string>& reasons,
                  bool terminalLoop) {
  // A stop that cut the open short is told by the end of the program alone.
  if (terminal.stopRequested()) {
    (void)deleteFile(app.tempFileName);  // usually there is no temporary file to delete
    return ExitStatus::kNoPort;
  }
  for (const std::string& reason : reasons) {
    if (reason.empty()) continue;
    // Paths, programs' names and a server's words come from others.
    terminal.print(escapeControls(reason));
    terminal.newLine();
  }
  terminal.print(terminalLoop ? "Can't open serial port. Press any key..."
                              : "Can't open serial port.");
  terminal.newLine();
  if (terminalLoop) terminal.awaitAnyKey();
  (void)deleteFile(app.tempFileName);  // usually there is no temporary file to delete
  return ExitStatus::kNoPort;
}

// A name such as "localhost:4001", which the user may have meant as a network line.
bool looksLikeHostAndPort(std::string_view name) {
  const size_t colon = name.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return false;
  return name.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
}

// Why no device can even be tried (the rate, or the name given, cannot be read); empty when
// one can.
std::string unusableNameReason(const AppState& app) {
  if (!networkRate(app)) return notARateReason(app.baudText);
  if (app.portName.empty()) return {};  // COM1 to COM4 are tried
  if (app.portSpec) return {};
  std::string reason = app.portName + ": not a usable device name";
  if (looksLikeHostAndPort(app.portName)) reason += kNetworkNameHint;
  return reason;
}

// The session on an open line: the plan's first steps, then the terminal loop until Quit.
// Returns the exit status; the caller closes the line.
ExitStatus runSession(AppState& app, Channels& lineChannels, const SessionPlan& plan) {
  ScriptResult result;
  {
    Session session(app);
    // The clients get every received block first, then the log (or the expect window) does.
    std::optional<SessionSocket> socket;
    if (plan.listener != nullptr) {
      socket.emplace(*plan.listener, session, lineChannels.serial, lineChannels.watcher);
    }
    Channels channels = lineChannels;
    if (socket) channels.watcher = &*socket;
    const Receiver receiver(session, channels);
    if (plan.firstSteps) result = plan.firstSteps(session, channels);
    if (plan.terminalLoop && !result.stopped) runTerminal(session, channels);
  }
  shutDown(app);
  return plan.terminalLoop ? ExitStatus::kDone : result.status;
}

// The rules every open of a local device follows: the lock folders (MVEXTERM_LOCK_DIR names
// another one, for a system without /var/lock or a test of its own) and --share.
OpenRules openRules(const AppState& app) {
  OpenRules rules;
  const char* folder = ::getenv("MVEXTERM_LOCK_DIR");
  rules.lockFolders = lockFolders(folder != nullptr ? folder : "");
  rules.share = app.shareLine;
  return rules;
}

// A local device: the named one, or the first of COM1 to COM4 that opens.
ExitStatus runOnDevice(AppState& app, SerialPort& port, DataFile& file, UserTerminal& terminal,
                       const SessionPlan& plan) {
  if (std::string why = unusableNameReason(app); !why.empty()) {
    return giveUp(app, terminal, {std::move(why)}, plan.terminalLoop);
  }
  std::vector<std::string> reasons;
  port.setOpenRules(openRules(app));
  const ErrorNumber opened =
      openChannel(app, [&port, &reasons, &terminal](const PortSpec& portSpec) {
        OpenResult result = port.openPort(portSpec);
        for (const std::string& note : port.takeNotes()) {
          terminal.print(escapeControls(note));
          terminal.newLine();
        }
        reasons.push_back(std::move(result.reason));
        return result.status;
      });
  if (opened != ErrorNumber::kSuccess) return giveUp(app, terminal, reasons, plan.terminalLoop);
  const std::string device = devicePath(port.portSpec());
  DeviceKeeper keeper(port, device, device);
  if (plan.terminalLoop) {
    const std::optional<DeviceIdentity> identity = readDeviceIdentity("/", device);
    terminal.print(escapeControls(connectedText(app.portName, identity ? identity->node : device,
                                                identity ? boardDescription(*identity) : "",
                                                settingsText(port.portSpec()))));
    terminal.newLine();
  }
  Channels channels{port, file, terminal, &keeper, plan.watcher};
  const ExitStatus status = runSession(app, channels, plan);
  (void)port.closePort();  // nothing left to do about a failed restore at the end
  return status;
}

// A board on another machine, named rfc2217://HOST:PORT or tcp://HOST:PORT, or the board of
// another session's socket, unix:PATH.
ExitStatus runOnNetwork(AppState& app, DataFile& file, UserTerminal& terminal,
                        const SessionPlan& plan) {
  NetworkLine line;
  OpenResult opened = openNetworkLine(app, line);
  if (opened.status != ErrorNumber::kSuccess) {
    return giveUp(app, terminal, {std::move(opened.reason)}, plan.terminalLoop);
  }
  if (plan.terminalLoop) {
    // The server's answer to the settings comes later ("Line settings not set: ...").
    PortSpec asked;
    asked.baudRate = static_cast<uint32_t>(networkRate(app).value_or(0));
    asked.parity = Parity::None;
    asked.dataBits = 8;
    const bool plain = app.netAddress->protocol != NetProtocol::kRfc2217;
    terminal.print(
        escapeControls(plain ? "Connected: " + app.portName + "."
                             : connectedText(app.portName, app.portName, "", settingsText(asked))));
    terminal.newLine();
  }
  const NetProtocol protocol = app.netAddress->protocol;
  if (app.baudGiven && protocol != NetProtocol::kRfc2217) {
    // A raw connection carries bytes only: nothing reaches the server's line settings.
    printOwnLine(terminal, "Rate " + app.baudText + " not set: " +
                               (protocol == NetProtocol::kUnix ? "unix: keeps the session's own."
                                                               : "tcp:// keeps the server's own."));
  }
  NetworkKeeper keeper(line, app.portName);
  Channels channels{line, file, terminal, &keeper, plan.watcher};
  const ExitStatus status = runSession(app, channels, plan);
  line.close();
  return status;
}

}  // namespace

std::string settingsText(const PortSpec& portSpec) {
  static constexpr char kParity[] = {'N', 'E', 'O', 'S', 'M'};
  const char* stop = portSpec.stopBits == StopBits::One          ? "1"
                     : portSpec.stopBits == StopBits::OneAndHalf ? "1.5"
                                                                 : "2";
  return std::to_string(portSpec.baudRate) + " " + std::to_string(portSpec.dataBits) +
         kParity[static_cast<int>(portSpec.parity)] + stop;
}

std::string connectedText(const std::string& name, const std::string& node,
                          const std::string& description, const std::string& settings) {
  std::string details;
  if (!node.empty() && node != name) details = node;
  if (!description.empty()) details += (details.empty() ? "" : ", ") + description;
  return "Connected: " + name + (details.empty() ? "" : " (" + details + ")") + " at " + settings +
         ".";
}

std::optional<int32_t> networkRate(const AppState& app) {
  if (!app.portSettings) return std::nullopt;
  return static_cast<int32_t>(app.portSettings->baudRate);
}

OpenResult openNetworkLine(const AppState& app, NetworkLine& line) {
  const std::optional<int32_t> rate = networkRate(app);
  std::string why;
  if (!app.netAddress) {
    why = "not a network address of the form rfc2217://HOST:PORT, tcp://HOST:PORT or unix:PATH";
  } else if (!rate) {
    return {ErrorNumber::kCannotOpen, notARateReason(app.baudText)};
  } else if (*rate <= 0) {
    why = "invalid baud rate \"" + app.baudText + "\"";
  } else {
    OpenResult opened = line.open(*app.netAddress, *rate);
    if (opened.status == ErrorNumber::kSuccess) return opened;
    why = std::move(opened.reason);
  }
  return {ErrorNumber::kCannotOpen, app.portName + ": " + why};
}

std::string notARateReason(std::string_view baudText) {
  return std::string(baudText) + ": not a rate (a number of baud, such as 9600)";
}

ErrorNumber openChannel(AppState& app, const PortOpener& open) {
  if (!app.portName.empty()) return app.portSpec ? open(*app.portSpec) : ErrorNumber::kBadCall;
  ErrorNumber status = ErrorNumber::kBadCall;
  for (int n = 1; n <= kProbedPorts && status != ErrorNumber::kSuccess; ++n) {
    setPortName(app, "COM" + trimBlanks(integerText(n)));
    if (app.portSpec) status = open(*app.portSpec);
  }
  return status;
}

ExitStatus selectPortAndRun(AppState& app, SerialPort& port, DataFile& file, UserTerminal& terminal,
                            const SessionPlan& plan) {
  app.waitsForLostLine = plan.terminalLoop;
  if (isNetworkName(app.portName)) return runOnNetwork(app, file, terminal, plan);
  return runOnDevice(app, port, file, terminal, plan);
}

}  // namespace mvex
