/*
 * Reads the line for the session and turns its hang-ups into the messages and state of a lost
 * line. takeReceived prefers bytes the receiver read ahead, noteLineLost marks the line lost and
 * hands it to the keeper, and checkLineBack lets the keeper try to reopen it. The lineLost flag in
 * the app state ties these together: while it is set, the line itself is not read.
 */
#include "app/line_loss.h"

namespace mvex {

bool takeReceived(Session& session, Channels& channels, std::string& block) {
  if (session.receiver.readAhead.pending())
    return session.receiver.readAhead.take(block, kDrainLimit);
  if (session.app.lineLost) return false;
  return readLine(channels, block);
}

bool readLine(Channels& channels, std::string& block) {
  // A line reports the bytes it took before an end first, so `block` holds nothing new when
  // the end is reported.
  const size_t before = block.size();
  const LineRead result = channels.serial.read(block, kDrainLimit);
  if (channels.watcher != nullptr && block.size() > before) {
    channels.watcher->received(std::string_view(block).substr(before));
  }
  // Only a hang-up or a failure counts as a loss; other events return false, with whatever bytes
  // arrived already appended.
  return result.event == LineEvent::kHungUp || result.event == LineEvent::kFailed;
}

void noteLineLost(Session& session, Channels& channels, TimePoint now) {
  // A second report of the same loss prints nothing and does not call the keeper's lost again.
  if (session.app.lineLost) return;
  session.app.lineLost = true;
  const std::string name = channels.keeper != nullptr ? channels.keeper->name() : "the line";
  if (!session.app.waitsForLostLine) {
    printOwnLine(channels.terminal, "Line lost: " + name + ".");  // the run ends on it
  } else {
    printOwnLine(channels.terminal, channels.keeper != nullptr
                                        ? channels.keeper->lostMessage()
                                        : "Line lost: the line. Waiting for it to come back...");
  }
  session.upload.stopOnLostLine(channels);
  if (channels.keeper != nullptr) channels.keeper->lost(now);
}

void noteSettingsRefused(Channels& channels) {
  if (!channels.serial.takeSettingsRefused()) return;
  const std::string name = channels.keeper != nullptr ? channels.keeper->name() : "the line";
  printOwnLine(channels.terminal, "Line settings not set: " + name + " keeps the server's own.");
}

void checkLineBack(AppState& app, Channels& channels, TimePoint now) {
  if (!app.lineLost || channels.keeper == nullptr) return;
  const bool back = channels.keeper->tryBack(now);
  for (const std::string& note : channels.keeper->takeNotes())
    printOwnLine(channels.terminal, note);
  if (!back) return;
  app.lineLost = false;
  printOwnLine(channels.terminal, channels.keeper->backMessage());
}

}  // namespace mvex
