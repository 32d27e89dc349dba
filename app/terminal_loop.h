#ifndef MVEX_APP_TERMINAL_LOOP_H_
#define MVEX_APP_TERMINAL_LOOP_H_

#include "app/channels.h"
#include "app/session.h"
#include "app/session_wait.h"

namespace mvex {

/// True when the last two non-zero bytes received were the board's prompt, ">" and a space.
bool promptSeen(const Session& session);

/// Shows what was held while the screen was busy (showHeld), then takes the received bytes
/// waiting now and shows them with one screen write (showReceived). A hang-up or failure of the
/// line is then taken as its loss at `now`. True when anything of the board's was shown.
bool drainSerial(Session& session, Channels& channels, TimePoint now);

/// Shows a block of received bytes with one screen write, dropping 0 bytes and shifting every
/// other byte into the prompt bytes (PromptBytes::shown).
void showReceived(Session& session, Channels& channels, const std::string& block);

/// Sleeps in the program's one wait until something needs a pass: received bytes, a key, the
/// next upload byte's time, the end of a key sequence, or a signal.
Woken waitForPass(const Session& session, Channels& channels);

/// With --verify, once a Load ended well and the board shows its prompt: reads its memory back
/// and compares (verifyListing). A Load that did not end well is not read back. Left to the
/// scripted runner while it runs a Load (`verifyByScript`).
void verifyWhenDue(Session& session, Channels& channels);

/// One pass of the terminal: wait for something to happen, drain the line, read one key, act
/// on Esc (cancel an upload, or a menu) or send the key to the board, and send the next upload
/// byte when it is due.
void terminalPass(Session& session, Channels& channels);

/// Runs terminal passes until the user chooses Quit, the terminal is gone or the session was
/// asked to stop (a signal).
void runTerminal(Session& session, Channels& channels);

}  // namespace mvex

#endif  // MVEX_APP_TERMINAL_LOOP_H_
