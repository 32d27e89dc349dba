// mvexterm: a serial terminal for MORVEX boards.

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/headless_terminal.h"
#include "app/options.h"
#include "app/port_selection.h"
#include "app/process_setup.h"
#include "app/received_log.h"
#include "app/script_runner.h"
#include "app/start_up.h"
#include "app/stop_signals.h"
#include "app/user_terminal.h"
#include "console/console.h"
#include "console/console_signals.h"
#include "io/data_file.h"
#include "io/text.h"
#include "io/write_all.h"
#include "serial/device_listing.h"
#include "serial/lock_file.h"
#include "serial/serial_port.h"

namespace {

constexpr std::string_view kVersion = "mvexterm " MVEX_VERSION "\n";

/// The positional arguments as start-up reads them: argument 0 is the program's name.
mvex::ArgumentList positionalArguments(const char* name, const std::vector<std::string>& words) {
  std::vector<const char*> argv{name};
  for (const std::string& word : words) argv.push_back(word.c_str());
  return mvex::ArgumentList(static_cast<int>(argv.size()), argv.data());
}

/// A scripted session that leaves the terminal alone: the board's bytes on standard output,
/// messages on standard error; SIGINT, SIGTERM and SIGHUP end it with the line closed properly.
int runWithoutTerminal(const mvex::ArgumentList& arguments, mvex::SessionPlan& plan, bool share) {
  mvex::catchStopSignals();
  mvex::AppState app = mvex::readSettings(arguments);
  app.shareLine = share;
  mvex::SerialPort serial;
  mvex::DataFile file;
  mvex::HeadlessTerminal terminal;
  plan.terminalLoop = false;
  const mvex::ExitStatus status = mvex::selectPortAndRun(app, serial, file, terminal, plan);
  if (terminal.cursorColumn() > 1) terminal.newLine();
  if (const int signal = mvex::stopSignal(); signal != 0) {
    terminal.print(signal == SIGINT   ? "Interrupted."
                   : signal == SIGHUP ? "Hung up."
                                      : "Terminated.");
    terminal.newLine();
    return 128 + signal;
  }
  return static_cast<int>(status);
}

/// "Interrupted." on a line of its own.
void sayInterrupted(mvex::UserTerminal& terminal) {
  if (terminal.cursorColumn() > 1) terminal.newLine();
  terminal.print("Interrupted.");
  terminal.newLine();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would be taken by the serial device.
  (void)mvex::openStandardDescriptors();  // without /dev/null the program goes on as it can
  mvex::ignoreWriteSignals();
  const mvex::CommandLine line =
      mvex::parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!line.error.empty()) {
    (void)mvex::writeAll(STDERR_FILENO, line.error + "\n");
    (void)mvex::writeAll(STDERR_FILENO, mvex::usageText());
    return static_cast<int>(mvex::ExitStatus::kUsage);
  }
  if (line.help || line.version) {
    (void)mvex::writeAll(STDOUT_FILENO, line.help ? mvex::usageText() : kVersion);
    return static_cast<int>(mvex::ExitStatus::kDone);
  }
  if (line.list) {
    // Reads /sys, /dev and /proc only: opening a device can reset its board.
    mvex::ListingPlaces places;
    const char* folder = ::getenv("MVEXTERM_LOCK_DIR");
    places.lockFolders = mvex::lockFolders(folder != nullptr ? folder : "");
    (void)mvex::writeAll(STDOUT_FILENO, mvex::listingText(mvex::listDevices(places)));
    return static_cast<int>(mvex::ExitStatus::kDone);
  }
  mvex::ReceivedLog log;
  if (const mvex::OpenResult opened =
          line.logFile.empty() ? mvex::OpenResult{} : log.open(line.logFile);
      opened.status != mvex::ErrorNumber::kSuccess) {
    (void)mvex::writeAll(STDERR_FILENO, "mvexterm: can't open the log file '" + line.logFile +
                                            "': " + opened.reason + "\n");
    return static_cast<int>(mvex::ExitStatus::kDumpFailed);
  }
  mvex::ExpectWindow window(line.logFile.empty() ? nullptr : &log);
  const mvex::ArgumentList arguments =
      positionalArguments(argc > 0 ? argv[0] : "", line.positionals);
  mvex::SessionPlan plan;
  plan.watcher = &window;
  if (!line.actions.empty()) {
    plan.firstSteps = [&line, &window](mvex::AppState& app, mvex::Channels& channels) {
      return mvex::runActions(app, channels, line.actions, line.timeoutSeconds, window);
    };
  }
  if (!line.actions.empty() && !line.interactive)
    return runWithoutTerminal(arguments, plan, line.share);
  mvex::ExitStatus status = mvex::ExitStatus::kDone;
  bool terminalLost = false;
  int endSignal = 0;
  {
    // The console is taken over first and given back last, after both channels below are
    // closed.
    const mvex::ConsoleSession console;
    // Ctrl+C, SIGTERM, SIGQUIT and a hang-up end the session as Quit does: line put back, lock
    // freed, temporary file deleted, then the terminal given back.
    mvex::deferEndSignals();
    mvex::AppState app = mvex::startUp(arguments);
    app.shareLine = line.share;
    mvex::SerialPort serial;
    mvex::DataFile file;
    mvex::ConsoleTerminal terminal;
    status = mvex::selectPortAndRun(app, serial, file, terminal, plan);
    terminalLost = terminal.gone();
    endSignal = mvex::endSignal();
    if (endSignal != 0 && endSignal != SIGHUP && !terminalLost) sayInterrupted(terminal);
  }
  // Ended by a signal, the process says so to whoever started it, as the signal would have.
  if (endSignal != 0) mvex::endAsOnSignal(endSignal);
  if (terminalLost) mvex::endAsOnHangUp();
  return static_cast<int>(status);
}
