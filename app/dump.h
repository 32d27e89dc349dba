#ifndef MVEX_APP_DUMP_H_
#define MVEX_APP_DUMP_H_

#include "app/app_state.h"
#include "app/dump_capture.h"

namespace mvex {

/// Dump, chosen in the full menu: asks for a file name, sends the board "Y" and captures the hex
/// listing it prints into the file, with a progress bar, ending the file with "END" at the first
/// byte that is not hex text. Esc cancels, keeping what was captured. A file that could not be
/// written completely is reported after it is closed.
void dumpCapture(AppState& app, Channels& channels);

/// How a dump into a file ended.
enum class DumpEnd {
  kComplete,    ///< the listing ended; the file ends with "END"
  kCancelled,   ///< Esc; the file keeps what was captured
  kLineLost,    ///< the line was lost before the listing ended
  kStopped,     ///< the session was asked to stop; the file keeps what was captured
  kSilent,      ///< the board sent nothing for the capture's patience; the file keeps what came
  kNotOpened,   ///< the file could not be opened for output; nothing was sent
  kNotWritten,  ///< the file was closed without all of its bytes written
};

/// The dump after its file was chosen: opens `fileName` for output, sends the board "Y" and
/// captures the listing as dumpCapture describes. Every outcome is shown before it returns.
[[nodiscard]] DumpEnd dumpToFile(AppState& app, Channels& channels);

}  // namespace mvex

#endif  // MVEX_APP_DUMP_H_
