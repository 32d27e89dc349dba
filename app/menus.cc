#include "app/menus.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/dump.h"
#include "app/load.h"
#include "io/text.h"

namespace mvex {

namespace {

constexpr std::string_view kFullMenu = "[[[ Load Dump Quit ]]] ";
constexpr std::string_view kShortMenu = "[[[ Quit ]]] ";

}  // namespace

void Menus::openMenu(Session& session, Channels& channels, Mode menu) {
  UserTerminal& terminal = channels.terminal;
  // The screen is the menu's from here: what the board says while the terminal answers where
  // the cursor is goes to the receiver and is held.
  session.receiver.screenBusy = true;
  savedColumn_ = terminal.cursorColumn();
  mode_ = menu;
  if (menu == Mode::kShortMenu) terminal.newLine();
  const std::string_view text = menu == Mode::kFullMenu ? kFullMenu : kShortMenu;
  terminal.print(text);
  length_ = static_cast<int>(text.size());
}

void Menus::takeKey(Session& session, Channels& channels, const KeyString& key) {
  if (key.empty()) return;
  switch (mode_) {
    case Mode::kClosed:
      return;
    case Mode::kFullMenu:
    case Mode::kShortMenu:
      return choose(session, channels, waitKeyOf(key));
    case Mode::kLoadName:
    case Mode::kDumpName:
      break;
  }
  const std::optional<std::string> answer = channels.terminal.answerKey(waitKeyOf(key));
  if (!answer) return;
  const Mode question = mode_;
  close(session);
  if (question == Mode::kLoadName) {
    loadFile(session, channels, *answer);
  } else {
    dumpCapture(session, channels, *answer);
  }
}

void Menus::choose(Session& session, Channels& channels, int key) {
  UserTerminal& terminal = channels.terminal;
  const std::string choice = upperCase(charText(key & 0xFF));
  const bool full = mode_ == Mode::kFullMenu;
  const bool chosen = choice == "Q" || (full && (choice == "L" || choice == "D"));
  if (chosen) {
    // The choice made stands after the menu as its answer, on a line of its own.
    terminal.print(choice);
    terminal.newLine();
  }
  if (choice == "Q") {
    close(session);
    session.app.quitRequested = true;
  } else if (chosen) {
    askFileName(channels, choice == "L" ? Mode::kLoadName : Mode::kDumpName);
  } else if (full) {
    // Closed once the cursor is back: putting it back asks the terminal where it is.
    terminal.locate(0, savedColumn_, 1);
    terminal.print(blanks(length_));
    terminal.locate(0, savedColumn_, 1);
    close(session);
  } else {
    terminal.locate(0, 1, 1);
    terminal.print(blanks(length_));
    terminal.locate(terminal.cursorRow() - 1, savedColumn_, 1);
    close(session);
  }
}

void Menus::askFileName(Channels& channels, Mode question) {
  mode_ = question;
  channels.terminal.print(question == Mode::kLoadName ? "Hex or MVX file to load: "
                                                      : "File to write hex bytes: ");
  channels.terminal.promptLine("");
}

void Menus::close(Session& session) {
  mode_ = Mode::kClosed;
  session.receiver.screenBusy = false;
}

}  // namespace mvex
