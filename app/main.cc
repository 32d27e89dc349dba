// mvexterm: a serial terminal for MORVEX boards.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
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
#include "console/console.h"
#include "console/console_signals.h"
#include "console/user_terminal.h"
#include "io/data_file.h"
#include "io/session_listener.h"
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

/// What a session without a terminal says when `signal` ended it.
std::string_view stopText(int signal) {
  if (signal == SIGINT) return "Interrupted.";
  return signal == SIGHUP ? "Hung up." : "Terminated.";
}

/// How long a wait for output may see no progress: the --timeout of the command line.
std::optional<std::chrono::steady_clock::duration> outputPatience(const mvex::CommandLine& line) {
  return mvex::timeoutDuration(line.timeoutSeconds);
}

/// The line that says why the log or standard output lost bytes; empty when nothing was lost.
std::string lostOutputText(const mvex::CommandLine& line, const mvex::ReceivedLog& log,
                           mvex::OutputState output) {
  std::string text;
  if (log.state() == mvex::OutputState::kFailed) {
    text = "mvexterm: can't write the log file '" + mvex::escapeControls(line.logFile) +
           "': " + log.reason() + "\n";
  } else if (log.state() == mvex::OutputState::kTimedOut) {
    text = "Timed out waiting for the log file '" + mvex::escapeControls(line.logFile) +
           "' to take bytes.\n";
  } else if (output == mvex::OutputState::kTimedOut) {
    text = "Timed out waiting for standard output to take bytes.\n";
  }
  return text;
}

/// The session's settings that options give, beside those of the positional arguments.
void takeOptions(mvex::AppState& app, const mvex::CommandLine& line) {
  app.shareLine = line.share;
  app.verifyLoads = line.verify;
  app.pace = line.pace;
}

/// A scripted session that leaves the terminal alone: the board's bytes on standard output,
/// messages on standard error; SIGINT, SIGTERM and SIGHUP end it with the line closed properly.
int runWithoutTerminal(const mvex::ArgumentList& arguments, mvex::SessionPlan& plan,
                       const mvex::CommandLine& line, mvex::ReceivedLog& log) {
  mvex::AppState app = mvex::readSettings(arguments);
  takeOptions(app, line);
  mvex::SerialPort serial;
  mvex::DataFile file;
  mvex::HeadlessTerminal terminal(outputPatience(line), line.logFile.empty() ? nullptr : &log);
  if (const std::string note = mvex::delayNote(arguments.commandArgument(3)); !note.empty()) {
    terminal.print(note);
    terminal.newLine();
  }
  plan.terminalLoop = false;
  mvex::ExitStatus status = mvex::selectPortAndRun(app, serial, file, terminal, plan);
  if (mvex::stopSignal() == 0) {
    terminal.finishOutput();
    log.finish();
  }
  if (terminal.cursorColumn() > 1) terminal.newLine();
  if (const int signal = mvex::stopSignal(); signal != 0) {
    terminal.print(stopText(signal));
    terminal.newLine();
    return 128 + signal;
  }
  // Told as every message of the session is: a standard error that takes nothing cannot hold
  // the end.
  if (const std::string lost = lostOutputText(line, log, terminal.outputState()); !lost.empty()) {
    terminal.print(lost);
    status = mvex::ExitStatus::kDumpFailed;
  }
  return static_cast<int>(status);
}

/// Opens the --log file; the exit status to end with when it cannot be, else nothing.
std::optional<int> openLog(const mvex::CommandLine& line, mvex::ReceivedLog& log) {
  if (line.logFile.empty()) return std::nullopt;
  const mvex::WithReason<mvex::ReceivedLog::Opened> opened =
      log.open(line.logFile, outputPatience(line));
  switch (opened.status) {
    case mvex::ReceivedLog::Opened::kOpen:
      return std::nullopt;
    case mvex::ReceivedLog::Opened::kCannotOpen:
      (void)mvex::writeAll(STDERR_FILENO, "mvexterm: can't open the log file '" +
                                              mvex::escapeControls(line.logFile) +
                                              "': " + opened.reason + "\n");
      break;
    case mvex::ReceivedLog::Opened::kNoReader:
      (void)mvex::writeAll(STDERR_FILENO, "Timed out waiting for a reader of the log file '" +
                                              mvex::escapeControls(line.logFile) + "'.\n");
      break;
    case mvex::ReceivedLog::Opened::kStopped: {
      const int signal = mvex::stopSignal();
      (void)mvex::writeAll(STDERR_FILENO, std::string(stopText(signal)) + "\n");
      return 128 + signal;
    }
  }
  return static_cast<int>(mvex::ExitStatus::kDumpFailed);
}

/// Listens on the --socket path; the exit status to end with when it cannot, else nothing.
std::optional<int> openSocket(const mvex::CommandLine& line, mvex::SessionListener& listener) {
  if (line.socketPath.empty()) return std::nullopt;
  const mvex::OpenResult opened = listener.open(line.socketPath);
  if (opened.status == mvex::ErrorNumber::kSuccess) return std::nullopt;
  (void)mvex::writeAll(STDERR_FILENO, "mvexterm: can't listen on the socket '" +
                                          mvex::escapeControls(line.socketPath) +
                                          "': " + opened.reason + "\n");
  return static_cast<int>(mvex::ExitStatus::kUsage);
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
    (void)mvex::writeAll(STDERR_FILENO, mvex::usageErrorText(line.error));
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
  const bool headless = !line.actions.empty() && !line.interactive;
  // Before the log is opened: a FIFO's reader is waited for, and a signal must end that wait.
  if (headless) mvex::catchStopSignals();
  // Before the terminal is touched: a path that cannot be listened on ends the run at once.
  mvex::SessionListener listener;
  if (const std::optional<int> failed = openSocket(line, listener)) return *failed;
  mvex::ReceivedLog log;
  if (const std::optional<int> failed = openLog(line, log)) return *failed;
  mvex::ReceivedWatcher* const logWatcher = line.logFile.empty() ? nullptr : &log;
  // The window of --expect exists only when something is expected.
  const bool expects = std::any_of(
      line.actions.begin(), line.actions.end(),
      [](const mvex::ScriptAction& action) { return action.kind == mvex::ActionKind::kExpect; });
  std::optional<mvex::ExpectWindow> window;
  if (expects) window.emplace(logWatcher);
  const mvex::ArgumentList arguments =
      positionalArguments(argc > 0 ? argv[0] : "", line.positionals);
  mvex::SessionPlan plan;
  plan.watcher = window ? &*window : logWatcher;
  if (listener.fd() >= 0) plan.listener = &listener;
  if (!line.actions.empty()) {
    plan.firstSteps = [&line, &window](mvex::Session& session, mvex::Channels& channels) {
      return mvex::runActions(session, channels, line.actions, line.timeoutSeconds,
                              window ? &*window : nullptr);
    };
  }
  if (headless) return runWithoutTerminal(arguments, plan, line, log);
  mvex::ExitStatus status = mvex::ExitStatus::kDone;
  bool terminalLost = false;
  int endSignal = 0;
  {
    // The console is taken over first and given back last, after both channels below are
    // closed.
    mvex::ConsoleSession session;
    // Ctrl+C, SIGTERM, SIGQUIT and a hang-up end the session as Quit does: line put back, lock
    // freed, temporary file deleted, then the terminal given back.
    mvex::deferEndSignals();
    mvex::Console& terminal = session.console();
    mvex::AppState app = mvex::startUp(arguments, terminal);
    takeOptions(app, line);
    mvex::SerialPort serial;
    mvex::DataFile file;
    status = mvex::selectPortAndRun(app, serial, file, terminal, plan);
    terminalLost = terminal.gone();
    endSignal = mvex::endSignal();
    if (endSignal != 0 && endSignal != SIGHUP && !terminalLost) sayInterrupted(terminal);
  }
  log.finish();
  // An interactive session ends with 0 whatever happened, but a log that lost bytes is told.
  (void)mvex::writeAll(STDERR_FILENO, lostOutputText(line, log, mvex::OutputState::kOpen));
  // The ends below raise a signal: nothing is destroyed after them.
  listener.close();
  // Ended by a signal, the process says so to whoever started it, as the signal would have.
  if (endSignal != 0) mvex::endAsOnSignal(endSignal);
  if (terminalLost) mvex::endAsOnHangUp();
  return static_cast<int>(status);
}
