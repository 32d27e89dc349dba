#ifndef MVEX_APP_TRANSFER_STEP_H_
#define MVEX_APP_TRANSFER_STEP_H_

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/receiver.h"
#include "io/text.h"

namespace mvex {

/// Starts a Load or Dump step once the menu's choice stands on its line: `question` and the
/// file name typed after it, trimmed, into `fileName`. False when no name was typed: "> " then
/// stands for the board's prompt again and the step ends there. False too, with nothing more shown
/// and `fileName` empty, when the question was cancelled (the terminal went away, or the program
/// was asked to end): a name typed but never confirmed names no file.
inline bool askFileName(AppState& app, UserTerminal& terminal, std::string_view question) {
  terminal.print(question);
  const std::optional<std::string> typed = [&] {
    const ScreenBusy busy(app);
    return terminal.promptLine("");
  }();
  app.fileName = typed ? trimBlanks(*typed) : std::string();
  if (!app.fileName.empty()) return true;
  if (typed) terminal.print("> ");
  return false;
}

/// Ends a Load or Dump step that failed: the message on a line of its own, then "> " without a
/// line end, so that the board's prompt stands on the screen again.
inline void endFailedStep(UserTerminal& terminal, std::string_view message) {
  terminal.failedStep(message);
}

}  // namespace mvex

#endif  // MVEX_APP_TRANSFER_STEP_H_
