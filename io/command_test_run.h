#ifndef MVEX_IO_COMMAND_TEST_RUN_H_
#define MVEX_IO_COMMAND_TEST_RUN_H_

#include <optional>
#include <string>

#include "io/command.h"
#include "io/event_wait.h"

namespace mvex {

/// Runs `commandLine` to its end as the program does: a RunningCommand watched in a wait of
/// its own until it ended.
inline CommandResult runToEnd(const std::string& commandLine, TerminalHandover& terminal) {
  RunningCommand command(commandLine, terminal);
  EventWait wait;
  for (;;) {
    if (const std::optional<CommandResult> result = command.check(Clock::now())) return *result;
    command.addTo(wait);
    (void)wait.run();
  }
}

}  // namespace mvex

#endif  // MVEX_IO_COMMAND_TEST_RUN_H_
