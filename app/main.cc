// mvexterm: a serial terminal for MORVEX boards.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/options.h"
#include "app/port_selection.h"
#include "app/process_setup.h"
#include "app/start_up.h"
#include "app/user_terminal.h"
#include "console/console.h"
#include "io/data_file.h"
#include "io/text.h"
#include "io/write_all.h"
#include "serial/serial_port.h"

namespace {

constexpr std::string_view kVersion = "mvexterm " MVEX_VERSION "\n";

/// The positional arguments as start-up reads them: argument 0 is the program's name.
mvex::ArgumentList positionalArguments(const char* name, const std::vector<std::string>& words) {
  std::vector<const char*> argv{name};
  for (const std::string& word : words) argv.push_back(word.c_str());
  return mvex::ArgumentList(static_cast<int>(argv.size()), argv.data());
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
  int status = 0;
  bool terminalLost = false;
  {
    // The console is taken over first and given back last, after both channels below are
    // closed.
    const mvex::ConsoleSession console;
    mvex::AppState app =
        mvex::startUp(positionalArguments(argc > 0 ? argv[0] : "", line.positionals));
    mvex::SerialPort serial;
    mvex::DataFile file;
    mvex::ConsoleTerminal terminal;
    status = mvex::selectPortAndRun(app, serial, file, terminal);
    terminalLost = terminal.gone();
  }
  if (terminalLost) mvex::endAsOnHangUp();
  return status;
}
