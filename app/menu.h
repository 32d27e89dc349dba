#ifndef MVEX_APP_MENU_H_
#define MVEX_APP_MENU_H_

#include "app/app_state.h"

namespace mvex {

/// The menu at the board's prompt, "[[[ Load Dump Quit ]]] ", on the current line. Waits for one
/// key: Q quits, L loads, D dumps; any other key blanks the menu and puts the cursor back. When
/// no key can come (the terminal went away, or the program was asked to end) nothing is chosen.
void fullMenu(AppState& app, Channels& channels);

/// The menu anywhere else, "[[[ Quit ]]] ", at the start of a new line. Q quits; any other key
/// blanks the menu line and puts the cursor back on the line and column it had; no key that can
/// come chooses nothing, as in the full menu.
void shortMenu(AppState& app, Channels& channels);

}  // namespace mvex

#endif  // MVEX_APP_MENU_H_
