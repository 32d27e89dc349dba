#ifndef MVEX_APP_TRANSFER_STEP_H_
#define MVEX_APP_TRANSFER_STEP_H_

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "io/text.h"

namespace mvex {

/// Takes the answer to a Load or Dump step's question as the file name, trimmed. Nothing when
/// no name was typed: "> " then stands for the board's prompt again and the step ends there.
inline std::optional<std::string> takeFileName(UserTerminal& terminal, const std::string& answer) {
  std::string fileName = trimBlanks(answer);
  if (!fileName.empty()) return fileName;
  terminal.print("> ");
  return std::nullopt;
}

/// Ends a Load or Dump step that failed: the message on a line of its own, then "> " without a
/// line end, so that the board's prompt stands on the screen again.
inline void endFailedStep(UserTerminal& terminal, std::string_view message) {
  terminal.failedStep(message);
}

}  // namespace mvex

#endif  // MVEX_APP_TRANSFER_STEP_H_
