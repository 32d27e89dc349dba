#ifndef MVEX_APP_RECEIVER_H_
#define MVEX_APP_RECEIVER_H_

#include <string>
#include <utility>

#include "app/channels.h"
#include "app/session.h"
#include "io/event_wait.h"
#include "serial/line_source.h"

namespace mvex {

/// Reads the line in every wait that leaves the line to it (ResidentPart), for the whole session.
/// While the screen belongs to something else (a menu, a question, a compiler, a dump file's
/// reader; a ScreenBusy lives), what it reads goes to the log at once and is held for the
/// screen (ReceiverState::held), with what it has to say of the line (lost, back, settings
/// refused); the terminal pass shows it all, in order, once the screen is free (showHeld). A lost
/// line is handed to its keeper and tried again meanwhile, and a network line's answers and queued
/// bytes leave. Otherwise the line belongs to the part that reads it itself (the terminal pass, a
/// dump's capture, a scripted step), and a wait that leaves the line out is one that part began
/// in the middle of its work (the terminal's answer, room on standard output): the receiver
/// reads ahead for it (ReceiverState::readAhead), which its next read takes first, so no byte
/// of a listing or an echo goes past it. A loss found then is left for that reader.
class Receiver final : public ResidentPart {
 public:
  /// Joins the program's waits; `session` and `channels` must outlive it.
  Receiver(Session& session, Channels& channels);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  bool addTo(EventWait& wait) override;
  void handle(const EventWait& wait) override;

 private:
  /// Reads for the line's own reader while it waits for something else (its read-ahead).
  void readAhead(const EventWait& wait);

  Session& session_;
  Channels& channels_;
  LineSource line_;
  std::string block_;  // one read's bytes, its room kept from read to read
};

/// While it lives, the screen belongs to a menu, a question or a compiler, and the receiver
/// reads the line in every wait (a ScreenBusy inside another does nothing more).
class ScreenBusy {
 public:
  explicit ScreenBusy(ReceiverState& receiver)
      : receiver_(receiver), before_(std::exchange(receiver.screenBusy, true)) {}
  ~ScreenBusy() { receiver_.screenBusy = before_; }
  ScreenBusy(const ScreenBusy&) = delete;
  ScreenBusy& operator=(const ScreenBusy&) = delete;

 private:
  ReceiverState& receiver_;
  bool before_;
};

/// Shows what was held while the screen belonged to something else: the board's bytes as the
/// terminal pass shows them (the prompt test sees them), the program's lines on lines of their
/// own, and, where bytes had to be dropped, one line saying how many.
void showHeld(Session& session, Channels& channels);

}  // namespace mvex

#endif  // MVEX_APP_RECEIVER_H_
