#ifndef MVEX_APP_SESSION_H_
#define MVEX_APP_SESSION_H_

#include <optional>

#include "app/app_state.h"
#include "app/dump_capture.h"
#include "app/load_progress.h"
#include "app/menus.h"
#include "app/receiver_state.h"
#include "app/upload.h"
#include "app/verify_check.h"

namespace mvex {

/// One session on an open line, from its first step to its end: the program's settings and
/// flags it runs with, and the parts that live exactly as long as it does: what the receiver
/// keeps of the board's bytes, the upload, the dump's capture and the menus, each owning its
/// own state. Made once the line is open (or by a test), passed by reference to the parts of
/// the session with the channels they use.
struct Session {
  explicit Session(AppState& appState) : app(appState) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// The settings and flags, which outlive the session.
  AppState& app;
  /// The board's bytes between the line and the screen.
  ReceiverState receiver;
  /// The running upload, or how the last one ended.
  Upload upload;
  /// What the terminal's status line shows of the upload.
  LoadStatus loadStatus;
  /// With --verify: what the running or last Load sent, until its read-back.
  std::optional<LoadImage> loadImage;
  /// The dump's capture: whether one runs, its count, the byte that ended the listing and the
  /// received bytes held after it, and the patience of its waits.
  DumpCapture dump;
  /// The menu or file-name question open at the terminal, which the terminal pass feeds keys.
  Menus menus;
};

}  // namespace mvex

#endif  // MVEX_APP_SESSION_H_
