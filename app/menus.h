#ifndef MVEX_APP_MENUS_H_
#define MVEX_APP_MENUS_H_

#include <string>

#include "console/key_types.h"

namespace mvex {

struct Session;
struct Channels;

/// The menus and the file-name questions of Load and Dump, as modes of the terminal pass: Esc
/// opens a menu and the pass hands it the keys that follow, one at a time, instead of sending
/// them to the board. While one is open the screen is its own: what the board says meanwhile
/// is held and shown once it closed (session.receiver.screenBusy).
///
/// The full menu, "[[[ Load Dump Quit ]]] " at the board's prompt: Q quits, L and D ask for a
/// file name; any other key blanks the menu and puts the cursor back. The short menu anywhere
/// else, "[[[ Quit ]]] " at the start of a new line: Q quits; any other key blanks the menu
/// line and puts the cursor back on the line and column it had. A special key (low byte 255)
/// matches no choice. A question's keys go to the terminal's line editor until Enter; an empty
/// name stands for no step, and "> " stands for the board's prompt again.
class Menus {
 public:
  /// Whether a menu or a question is open, so that keys go to it.
  [[nodiscard]] bool open() const { return mode_ != Mode::kClosed; }

  /// Opens the full menu at the board's prompt.
  void fullMenu(Session& session, Channels& channels) {
    openMenu(session, channels, Mode::kFullMenu);
  }

  /// Opens the short menu.
  void shortMenu(Session& session, Channels& channels) {
    openMenu(session, channels, Mode::kShortMenu);
  }

  /// Hands the open menu or question one key. A choice or an answer that starts a step (Load,
  /// Dump) starts it before this returns.
  void takeKey(Session& session, Channels& channels, const KeyString& key);

 private:
  enum class Mode { kClosed, kFullMenu, kShortMenu, kLoadName, kDumpName };

  void openMenu(Session& session, Channels& channels, Mode menu);
  void choose(Session& session, Channels& channels, int key);
  void askFileName(Channels& channels, Mode question);
  void close(Session& session);

  Mode mode_ = Mode::kClosed;
  int savedColumn_ = 0;  // the column the menu was opened at
  int length_ = 0;       // the menu's length on the screen
};

}  // namespace mvex

#endif  // MVEX_APP_MENUS_H_
