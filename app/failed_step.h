#ifndef MVEX_APP_FAILED_STEP_H_
#define MVEX_APP_FAILED_STEP_H_

#include <string_view>

#include "app/user_terminal.h"

namespace mvex {

/// Ends a Load or Dump step that failed: the message on a line of its own, then "> " without a
/// line end, so that the board's prompt stands on the screen again.
inline void endFailedStep(UserTerminal& terminal, std::string_view message) {
  terminal.print(message);
  terminal.newLine();
  terminal.print("> ");
}

}  // namespace mvex

#endif  // MVEX_APP_FAILED_STEP_H_
