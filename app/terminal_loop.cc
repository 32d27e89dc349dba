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

bool promptSeen(const AppState& app) { return app.prompt.promptSeen(); }

bool drainSerial(AppState& app, Channels& channels, TimePoint now) {
  // While a menu or a question has the screen, the receiver reads the line and holds it.
  if (app.screenBusy) return false;
  const bool heldShown = !app.held.empty();
  showHeld(app, channels);
  std::string block;
  const bool lost = takeReceived(app, channels, block);
  showReceived(app, channels, block);
  app.upload.takeEcho(block, channels);
  noteSettingsRefused(channels);
  if (lost) noteLineLost(app, channels, now);
  return heldShown || !block.empty();
}

void showReceived(AppState& app, Channels& channels, const std::string& block) {
  if (block.empty()) return;
  const bool keepZero = channels.terminal.keepsZeroBytes();
  std::string shown;
  shown.reserve(block.size());
  for (const char byte : block) {
    if (byte == 0) {
      if (keepZero) shown.push_back(byte);
      continue;
    }
    app.prompt.shown(byte);
    shown.push_back(byte);
  }
  channels.terminal.printReceived(shown);
}

Woken waitForPass(const AppState& app, Channels& channels) {
  if (!app.held.empty() && !app.screenBusy) return {true, Clock::now()};
  EventWait wait;
  SessionWait what;
  what.keys = true;
  // While a menu or a question has the screen, the line and its keeper are left to the
  // receiver, which joins this wait, holds what it reads and goes on until a key comes.
  if (!app.screenBusy) {
    // An upload byte the line did not take waits for room rather than being tried again at
    // once; the line itself asks for room while bytes it queued still wait.
    what.lineEvents = static_cast<short>(POLLIN | (app.upload.waitsForRoom() ? POLLOUT : 0));
    what.keeper = true;
    wait.until(WaitDeadline::kUpload, app.upload.dueAt());
  }
  return sleepInSession(wait, what, app, channels);
}

void verifyWhenDue(AppState& app, Channels& channels) {
  if (!app.loadImage || app.upload.running() || app.verifyByScript) return;
  if (app.upload.end() != UploadEnd::kDone) {
    app.loadImage.reset();  // only a Load that ended well is read back
    return;
  }
  if (!promptSeen(app) || app.lineLost) return;
  VerifyCheck check(std::move(*app.loadImage));
  app.loadImage.reset();
  (void)verifyListing(app, channels, check);  // every outcome was shown already
}

void terminalPass(AppState& app, Channels& channels) {
  const Woken wake = waitForPass(app, channels);
  // A line found again is told at the end of the pass, so keys typed while it was lost go
  // nowhere even when they are read in the same pass.
  const bool wasLost = app.lineLost;
  if (!app.lineLost && channels.serial.wantsWrite()) channels.serial.flush();
  drainSerial(app, channels, wake.at);
  // The terminal is asked for a key only when it sent something: a flood of received bytes
  // then costs no extra call per block.
  KeyString typedKey = wake.keysMayWait ? channels.terminal.readKey() : KeyString();
  if (app.menus.open()) {
    // Keys typed while a menu or a question is open are its own, whatever the line does.
    app.menus.takeKey(app, channels, typedKey);
    typedKey.clear();
  } else if (app.lineLost) {
    // Every key typed while the line is lost goes nowhere, up to an Esc, which brings the menu.
    while (!typedKey.empty() && !isEscKey(typedKey)) {
      typedKey = channels.terminal.readKey();
    }
  }
  if (isEscKey(typedKey)) {
    if (app.upload.running()) {
      app.upload.cancel(channels);
    } else if (promptSeen(app) && !app.lineLost) {
      app.menus.fullMenu(app, channels);
    } else {
      app.menus.shortMenu(app, channels);
    }
  } else if (!typedKey.empty() && !app.upload.running() && !app.lineLost) {
    // A special key goes out as its two bytes.
    (void)channels.serial.writeText(typedKey);
  }
  // An upload started by this pass's menu sends its first byte at once, as does every due step.
  // The time is read again: a menu's step (a compile, a dump) may have taken a while, and the
  // next byte's time counts from this one's.
  const TimePoint stepAt = Clock::now();
  app.upload.advance(stepAt, !typedKey.empty(), channels);
  verifyWhenDue(app, channels);
  // While a menu or a question is open, the receiver watches for the line's return.
  if (wasLost && !app.screenBusy) checkLineBack(app, channels, wake.at);
  app.loadStatus.follow(app.upload, channels.terminal, stepAt);
}

void runTerminal(AppState& app, Channels& channels) {
  // With the user's terminal gone, a program left running would keep the port and read what
  // the board sends to the next session on it.
  // A signal that asks for the end ends the loop as Quit does.
  while (!app.quitRequested && !channels.terminal.gone() && !channels.terminal.stopRequested()) {
    terminalPass(app, channels);
  }
}

}  // namespace mvex
