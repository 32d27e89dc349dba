#include "app/terminal_loop.h"

#include <array>

#include "app/line_loss.h"
#include "app/load.h"
#include "app/menu.h"

namespace mvex {

namespace {

// An upload byte the line did not take waits for room rather than being tried again at once.
bool waitsForRoom(const AppState& app, const Channels& channels) {
  return app.upload.waitsForRoom() || channels.serial.wantsWrite();
}

}  // namespace

bool promptSeen(const AppState& app) { return app.prevChar == '>' && app.lastChar == ' '; }

void drainSerial(AppState& app, Channels& channels) {
  std::string block = std::move(app.heldReceived);
  app.heldReceived.clear();
  const bool lost = takeReceived(app, channels, block);
  showReceived(app, channels, block);
  app.upload.takeEcho(block, channels);
  noteSettingsRefused(channels);
  if (lost) noteLineLost(app, channels);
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
    app.prevChar = app.lastChar;
    app.lastChar = static_cast<int8_t>(byte);
    shown.push_back(byte);
  }
  channels.terminal.printReceived(shown);
}

bool waitForPass(const AppState& app, Channels& channels) {
  if (!app.heldReceived.empty()) return true;
  const int lineFd = app.lineLost ? -1 : channels.serial.waitFd();
  const short lineEvents = POLLIN | (waitsForRoom(app, channels) ? POLLOUT : 0);
  const bool watching = app.lineLost && channels.keeper != nullptr;
  std::array<pollfd, 3> entries{{{lineFd, lineEvents, 0},
                                 {channels.terminal.keyFd(), POLLIN, 0},
                                 {watching ? channels.keeper->watchFd() : -1,
                                  watching ? channels.keeper->watchEvents() : short{POLLIN}, 0}}};
  const std::optional<TimePoint> keyDeadline = channels.terminal.keyDeadline();
  std::optional<TimePoint> deadline = keyDeadline;
  deadline = earliest(deadline, app.upload.dueAt());
  if (watching) deadline = earliest(deadline, channels.keeper->retryAt());
  (void)waitForEvents(entries, deadline);
  return keyDeadline.has_value() || entries[1].revents != 0;
}

void terminalPass(AppState& app, Channels& channels) {
  const bool keysMayWait = waitForPass(app, channels);
  // A line found again is told at the end of the pass, so keys typed while it was lost go
  // nowhere even when they are read in the same pass.
  const bool wasLost = app.lineLost;
  if (!app.lineLost && channels.serial.wantsWrite()) channels.serial.flush();
  drainSerial(app, channels);
  // The terminal is asked for a key only when it sent something: a flood of received bytes
  // then costs no extra call per block.
  app.typedKey = keysMayWait ? channels.terminal.readKey() : KeyString();
  if (app.lineLost) {
    // Every key typed while the line is lost goes nowhere, up to an Esc, which brings the menu.
    while (!app.typedKey.empty() && !isEscKey(app.typedKey)) {
      app.typedKey = channels.terminal.readKey();
    }
  }
  const bool wasUploading = app.upload.running();
  if (isEscKey(app.typedKey)) {
    if (app.upload.running()) {
      app.upload.cancel(channels);
    } else if (promptSeen(app) && !app.lineLost) {
      fullMenu(app, channels);
    } else {
      shortMenu(app, channels);
    }
  } else if (!app.upload.running() && !app.lineLost) {
    // An empty key sends nothing; a special key goes out as its two bytes.
    (void)channels.serial.writeText(app.typedKey);
  }
  // An upload started by this pass's menu sends its first byte at once, as does every due step.
  if (!wasUploading || app.upload.due(!app.typedKey.empty())) {
    const bool started = app.upload.running();
    app.upload.uploadStep(channels);
    if (started) app.upload.scheduleNext(channels.terminal.keyFd() >= 0);
  }
  if (wasLost) checkLineBack(app, channels);
  app.loadStatus.follow(app.upload, channels.terminal);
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
