#include "app/menu.h"

#include "app/dump.h"
#include "app/load.h"
#include "app/receiver.h"
#include "io/text.h"

namespace mvex {

namespace {

void showMenu(AppState& app, UserTerminal& terminal, std::string_view text) {
  app.menuText = text;
  terminal.print(app.menuText);
  app.menuLength = static_cast<int32_t>(app.menuText.size());
}

/// The chosen key, upper-cased; a special key (low byte 255) matches no choice. False when no
/// key can come (the terminal went away, or the program was asked to end): the menu is then
/// cancelled, choosing nothing and drawing nothing more.
bool takeChoice(AppState& app, UserTerminal& terminal) {
  const int key = terminal.waitKey();
  app.choiceKey = key < 0 ? std::string() : upperCase(charText(key & 0xFF));
  return key >= 0;
}

void chooseQuit(AppState& app, UserTerminal& terminal) {
  terminal.print(app.choiceKey);
  terminal.newLine();
  app.quitRequested = true;
}

}  // namespace

void fullMenu(AppState& app, Channels& channels) {
  UserTerminal& terminal = channels.terminal;
  {
    const ScreenBusy busy(app);
    app.savedColumn = terminal.cursorColumn();
    showMenu(app, terminal, "[[[ Load Dump Quit ]]] ");
    if (!takeChoice(app, terminal)) return;
  }
  if (app.choiceKey == "Q") {
    chooseQuit(app, terminal);
  } else if (app.choiceKey == "L") {
    loadFile(app, channels);
  } else if (app.choiceKey == "D") {
    dumpCapture(app, channels);
  } else {
    terminal.locate(0, app.savedColumn, 1);
    terminal.print(blanks(app.menuLength));
    terminal.locate(0, app.savedColumn, 1);
  }
}

void shortMenu(AppState& app, Channels& channels) {
  UserTerminal& terminal = channels.terminal;
  const ScreenBusy busy(app);
  app.savedColumn = terminal.cursorColumn();
  terminal.newLine();
  showMenu(app, terminal, "[[[ Quit ]]] ");
  if (!takeChoice(app, terminal)) return;
  if (app.choiceKey == "Q") {
    chooseQuit(app, terminal);
    return;
  }
  terminal.locate(0, 1, 1);
  terminal.print(blanks(app.menuLength));
  terminal.locate(terminal.cursorRow() - 1, app.savedColumn, 1);
}

}  // namespace mvex
