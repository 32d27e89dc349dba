#include "app/port_selection.h"

#include <string>
#include <vector>

#include "app/device_keeper.h"
#include "app/terminal_loop.h"
#include "serial/line_settings.h"
#include "io/data_file.h"
#include "io/text.h"

namespace mvex {

namespace {

constexpr int kProbedPorts = 4;

void shutDown(AppState& app, SerialPort& port) {
  (void)port.closePort();              // nothing left to do about a failed restore at the end
  (void)deleteFile(app.tempFileName);  // usually there is no temporary file to delete
}

// Each port tried gets one line saying why it did not open. Only a terminal waits for a key.
int giveUp(AppState& app, UserTerminal& terminal, const std::vector<std::string>& reasons,
           bool terminalLoop) {
  for (const std::string& reason : reasons) {
    if (reason.empty()) continue;
    terminal.print(reason);
    terminal.newLine();
  }
  terminal.print(terminalLoop ? "Can't open serial port. Press any key..."
                              : "Can't open serial port.");
  terminal.newLine();
  if (terminalLoop) terminal.awaitAnyKey();
  (void)deleteFile(app.tempFileName);  // usually there is no temporary file to delete
  return terminalLoop ? 0 : static_cast<int>(ExitStatus::kNoPort);
}

}  // namespace

std::string portSpecText(const AppState& app) {
  return app.portName + ":" + app.baudText + ",N,8,1" + app.portOptions;
}

void openChannel(AppState& app, const PortOpener& open) {
  if (!app.portName.empty()) {
    app.status = open(portSpecText(app));
    return;
  }
  app.status = 1;
  for (int n = 1; n <= kProbedPorts && app.status != 0; ++n) {
    app.portName = "COM" + trimBlanks(integerText(n));
    app.status = open(portSpecText(app));
  }
}

int selectPortAndRun(AppState& app, SerialPort& port, DataFile& file, UserTerminal& terminal,
                     const SessionPlan& plan) {
  std::vector<std::string> reasons;
  openChannel(app, [&port, &reasons](const std::string& text) {
    std::string reason;
    const int rc = statusNumber(port.openPort(text, &reason));
    reasons.push_back(std::move(reason));
    return rc;
  });
  if (app.status != 0) return giveUp(app, terminal, reasons, plan.terminalLoop);
  const std::string device = devicePath(port.portSpec());
  DeviceKeeper keeper(port, portSpecText(app), device, device);
  Channels channels{port, file, terminal, &keeper, plan.watcher};
  ScriptResult result;
  if (plan.firstSteps) result = plan.firstSteps(app, channels);
  if (plan.terminalLoop && !result.stopped) runTerminal(app, channels);
  shutDown(app, port);
  return plan.terminalLoop ? 0 : static_cast<int>(result.status);
}

}  // namespace mvex
