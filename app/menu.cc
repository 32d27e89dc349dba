#include "app/menu.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/dump.h"
#include "app/load.h"
#include "app/receiver.h"
#include "io/text.h"

namespace mvex {

namespace {

/// What one showing of a menu needs to take itself off the screen again: the column it was
/// opened at and its length.
struct ShownMenu {
  int savedColumn = 0;
  int length = 0;
};

ShownMenu showMenu(UserTerminal& terminal, int savedColumn, std::string_view text) {
  terminal.print(text);
  return {savedColumn, static_cast<int>(text.size())};
}

/// The chosen key, upper-cased; a special key (low byte 255) matches no choice. Nothing when no
/// key can come (the terminal went away, or the program was asked to end): the menu is then
/// cancelled, choosing nothing and drawing nothing more.
std::optional<std::string> takeChoice(UserTerminal& terminal) {
  const int key = terminal.waitKey();
  if (key < 0) return std::nullopt;
  return upperCase(charText(key & 0xFF));
}

/// Shows the choice made and ends its line, as the menu's answer.
void confirmChoice(UserTerminal& terminal, const std::string& choice) {
  terminal.print(choice);
  terminal.newLine();
}

}  // namespace

void fullMenu(AppState& app, Channels& channels) {
  UserTerminal& terminal = channels.terminal;
  ShownMenu menu;
  std::optional<std::string> choice;
  {
    const ScreenBusy busy(app);
    menu = showMenu(terminal, terminal.cursorColumn(), "[[[ Load Dump Quit ]]] ");
    choice = takeChoice(terminal);
  }
  if (!choice) return;
  if (*choice == "Q") {
    confirmChoice(terminal, *choice);
    app.quitRequested = true;
  } else if (*choice == "L") {
    confirmChoice(terminal, *choice);
    loadFile(app, channels);
  } else if (*choice == "D") {
    confirmChoice(terminal, *choice);
    dumpCapture(app, channels);
  } else {
    terminal.locate(0, menu.savedColumn, 1);
    terminal.print(blanks(menu.length));
    terminal.locate(0, menu.savedColumn, 1);
  }
}

void shortMenu(AppState& app, Channels& channels) {
  UserTerminal& terminal = channels.terminal;
  const ScreenBusy busy(app);
  const int savedColumn = terminal.cursorColumn();
  terminal.newLine();
  const ShownMenu menu = showMenu(terminal, savedColumn, "[[[ Quit ]]] ");
  const std::optional<std::string> choice = takeChoice(terminal);
  if (!choice) return;
  if (*choice == "Q") {
    confirmChoice(terminal, *choice);
    app.quitRequested = true;
    return;
  }
  terminal.locate(0, 1, 1);
  terminal.print(blanks(menu.length));
  terminal.locate(terminal.cursorRow() - 1, menu.savedColumn, 1);
}

}  // namespace mvex
