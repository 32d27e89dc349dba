#ifndef MVEX_APP_RECEIVER_STATE_H_
#define MVEX_APP_RECEIVER_STATE_H_

#include "app/held_output.h"
#include "app/prompt_bytes.h"
#include "app/read_ahead.h"

namespace mvex {

/// What the receiver keeps of the board's bytes on their way to the screen: the last two shown
/// (the prompt test), what it held while the screen was busy, and what it read ahead for the
/// line's own reader. The receiver reads the line in every wait; while `screenBusy` it holds
/// what it reads for the screen, else it reads ahead for the part that reads the line itself.
struct ReceiverState {
  /// The last two bytes of the board's shown, which the prompt test reads: moved only where
  /// received bytes are shown (showReceived), forgotten where the board is sent something it
  /// answers.
  PromptBytes prompt;
  /// What the board said while the screen belonged to a menu, a question or a compiler, and
  /// what followed a dump's listing: shown by the next pass, before anything read after it.
  HeldOutput held;
  /// What the receiver read for the line's own reader while that reader waited for something
  /// else (ReadAhead): taken by its next read before anything newer.
  ReadAhead readAhead;
  /// The screen belongs to a menu, a question or a compiler: what the board says is held for
  /// it meanwhile (ScreenBusy).
  bool screenBusy = false;
};

}  // namespace mvex

#endif  // MVEX_APP_RECEIVER_STATE_H_
