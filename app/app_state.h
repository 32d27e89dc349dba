#ifndef MVEX_APP_APP_STATE_H_
#define MVEX_APP_APP_STATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/channels.h"
#include "app/dump_capture.h"
#include "app/held_output.h"
#include "app/load_progress.h"
#include "app/menus.h"
#include "app/options.h"
#include "app/prompt_bytes.h"
#include "app/read_ahead.h"
#include "app/upload.h"
#include "app/verify_check.h"
#include "console/key_types.h"
#include "console/user_terminal.h"
#include "io/event_wait.h"
#include "serial/port_spec.h"

namespace mvex {

/// The session's state: settings from the command line (the port's read once), fixed settings,
/// the quit and line-lost flags, the last two bytes shown (PromptBytes), what was held for the
/// screen, the open menu, and the upload and the dump's capture, each owning its own state. The
/// file a Load or Dump names is handed to it, not kept here. Created once by startUp and passed
/// by reference to every part of the application.
struct AppState {
  std::string portName;
  std::string baudText;
  /// Whether the command line named the rate (else `baudText` holds the default).
  bool baudGiven = false;
  int32_t delayMs = 20;
  std::string compilerCommand;
  /// The line's settings read once from the rate and the fixed options (no device name yet);
  /// nothing when the rate is not one.
  std::optional<PortSpec> portSettings;
  std::string tempFileName;
  int32_t progressCells = 32;
  int32_t charsPerMark = 896;

  /// Read the board's memory back after every Load that ended well and compare (--verify).
  bool verifyLoads = false;
  /// With --verify: what the running or last Load sent, until its read-back.
  std::optional<LoadImage> loadImage;
  /// A scripted --load runs: its read-back is the scripted runner's, not the terminal pass's.
  bool verifyByScript = false;

  /// Open a device that another program holds open without a lock (--share).
  bool shareLine = false;

  bool quitRequested = false;
  /// How a Load paces its bytes (--pace, --echo-timeout).
  UploadPace pace;
  /// The running upload, or how the last one ended.
  Upload upload;
  /// What the terminal's status line shows of the upload.
  LoadStatus loadStatus;
  /// The line reported a hang-up or failure; it is no longer read until it is back.
  bool lineLost = false;
  /// Whether a lost line is waited for (a session with the terminal loop); a scripted run
  /// without one ends on a lost line instead.
  bool waitsForLostLine = true;
  /// The dump's capture: whether one runs, its count, the byte that ended the listing and the
  /// received bytes held after it, and the patience of its waits.
  DumpCapture dump;
  /// What the board said while the screen belonged to a menu, a question or a compiler, and
  /// what followed a dump's listing: shown by the next pass, before anything read after it.
  HeldOutput held;
  /// What the receiver read for the line's own reader while that reader waited for something
  /// else (ReadAhead): taken by its next read before anything newer.
  ReadAhead readAhead;
  /// The screen belongs to a menu, a question or a compiler: what the board says is held for
  /// it meanwhile, and the receiver reads the line in every wait (ScreenBusy).
  bool screenBusy = false;
  /// The menu or file-name question open at the terminal, which the terminal pass feeds keys.
  Menus menus;

  /// The last two bytes of the board's shown, which the prompt test reads: moved only where
  /// received bytes are shown (showReceived), forgotten where the board is sent something it
  /// answers.
  PromptBytes prompt;
};

}  // namespace mvex

#endif  // MVEX_APP_APP_STATE_H_
