#include "app/terminal_loop.h"

#include <poll.h>

#include "app/dump.h"
#include "app/line_loss.h"
#include "app/load.h"
#include "app/menus.h"
#include "app/receiver.h"
#include "app/session_wait.h"
#include "io/event_wait.h"

namespace mvex {

bool promptSeen(const Session& session) { return session.receiver.prompt.promptSeen(); }

bool drainSerial(Session& session, Channels& channels, TimePoint now) {
  // While a menu or a question has the screen, the receiver reads the line and holds it.
  if (session.receiver.screenBusy) return false;
  const bool heldShown = !session.receiver.held.empty();
  showHeld(session, channels);
  std::string block;
  const bool lost = takeReceived(session, channels, block);
  showReceived(session, channels, block);
  session.upload.takeEcho(block, channels);
  noteSettingsRefused(channels);
  if (lost) noteLineLost(session, channels, now);
  return heldShown || !block.empty();
}

void showReceived(Session& session, Channels& channels, const std::string& block) {
  if (block.empty()) return;
  const bool keepZero = channels.terminal.keepsZeroBytes();
  std::string shown;
  shown.reserve(block.size());
  for (const char byte : block) {
    if (byte == 0) {
      if (keepZero) shown.push_back(byte);
      continue;
    }
    session.receiver.prompt.shown(byte);
    shown.push_back(byte);
  }
  channels.terminal.printReceived(shown);
}

Woken waitForPass(const Session& session, Channels& channels) {
  if (!session.receiver.held.empty() && !session.receiver.screenBusy) return {true, Clock::now()};
  EventWait wait;
  SessionWait what;
  what.keys = true;
  // While a menu or a question has the screen, the line and its keeper are left to the
  // receiver, which joins this wait, holds what it reads and goes on until a key comes.
  if (!session.receiver.screenBusy) {
    // An upload byte the line did not take waits for room rather than being tried again at
    // once; the line itself asks for room while bytes it queued still wait.
    what.lineEvents = static_cast<short>(POLLIN | (session.upload.waitsForRoom() ? POLLOUT : 0));
    what.keeper = true;
    wait.until(WaitDeadline::kUpload, session.upload.dueAt());
  }
  return sleepInSession(wait, what, session, channels);
}

void verifyWhenDue(Session& session, Channels& channels) {
  if (!session.loadImage || session.upload.running() || session.app.verifyByScript) return;
  if (session.upload.end() != UploadEnd::kDone) {
    session.loadImage.reset();  // only a Load that ended well is read back
    return;
  }
  if (!promptSeen(session) || session.app.lineLost) return;
  VerifyCheck check(std::move(*session.loadImage));
  session.loadImage.reset();
  (void)verifyListing(session, channels, check);  // every outcome was shown already
}

void terminalPass(Session& session, Channels& channels) {
  const Woken wake = waitForPass(session, channels);
  // A line found again is told at the end of the pass, so keys typed while it was lost go
  // nowhere even when they are read in the same pass.
  const bool wasLost = session.app.lineLost;
  if (!session.app.lineLost && channels.serial.wantsWrite()) channels.serial.flush();
  drainSerial(session, channels, wake.at);
  // The terminal is asked for a key only when it sent something: a flood of received bytes
  // then costs no extra call per block.
  KeyString typedKey = wake.keysMayWait ? channels.terminal.readKey() : KeyString();
  if (session.menus.open()) {
    // Keys typed while a menu or a question is open are its own, whatever the line does.
    session.menus.takeKey(session, channels, typedKey);
    typedKey.clear();
  } else if (session.app.lineLost) {
    // Every key typed while the line is lost goes nowhere, up to an Esc, which brings the menu.
    while (!typedKey.empty() && !isEscKey(typedKey)) {
      typedKey = channels.terminal.readKey();
    }
  }
  if (isEscKey(typedKey)) {
    if (session.upload.running()) {
      session.upload.cancel(channels);
    } else if (promptSeen(session) && !session.app.lineLost) {
      session.menus.fullMenu(session, channels);
    } else {
      session.menus.shortMenu(session, channels);
    }
  } else if (!typedKey.empty() && !session.upload.running() && !session.app.lineLost) {
    // A special key goes out as its two bytes.
    (void)channels.serial.writeText(typedKey);
  }
  // An upload started by this pass's menu sends its first byte at once, as does every due step.
  // The time is read again: a menu's step (a compile, a dump) may have taken a while, and the
  // next byte's time counts from this one's.
  const TimePoint stepAt = Clock::now();
  session.upload.advance(stepAt, !typedKey.empty(), channels);
  verifyWhenDue(session, channels);
  // While a menu or a question is open, the receiver watches for the line's return.
  if (wasLost && !session.receiver.screenBusy) checkLineBack(session.app, channels, wake.at);
  session.loadStatus.follow(session.upload, channels.terminal, stepAt);
}

void runTerminal(Session& session, Channels& channels) {
  // With the user's terminal gone, a program left running would keep the port and read what
  // the board sends to the next session on it.
  // A signal that asks for the end ends the loop as Quit does.
  while (!session.app.quitRequested && !channels.terminal.gone() &&
         !channels.terminal.stopRequested()) {
    terminalPass(session, channels);
  }
}

}  // namespace mvex
