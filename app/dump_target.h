#ifndef MVEX_APP_DUMP_TARGET_H_
#define MVEX_APP_DUMP_TARGET_H_

#include <string>

#include "app/channels.h"
#include "app/session.h"

namespace mvex {

/// Whether `name` (with every backslash taken as a slash, as the data file takes it) is a
/// device that a dump must not write: the serial line's own device (`lineFd`), whatever name
/// it goes by, which would feed the board's listing back to it; or the user's own terminal
/// (/dev/tty, the terminal of `keyFd`, of standard input or of standard output), which would
/// garble the screen. Any other file, terminal devices included, is not refused.
[[nodiscard]] bool loopsOrGarbles(const std::string& name, int lineFd, int keyFd);

/// How opening a dump file ended.
enum class DumpOpen {
  kOpen,      ///< channel 2 holds the file, open for output
  kRefused,   ///< it cannot be opened, or must not be written; nothing was said
  kGaveUp,    ///< a FIFO's reader did not come before Esc; nothing was said
  kTimedOut,  ///< nor within the capture's patience; said so
  kStopped,   ///< the session was asked to stop, or the terminal went away, meanwhile
};

/// Opens `fileName` for the dump's output on channel 2, unless loopsOrGarbles refuses it.
/// A FIFO without a reader yet is waited for within the one wait, saying "Waiting for a
/// reader of FILE; Esc gives up.", until a reader opens it, Esc, a stop, or, when set,
/// the capture's patience passes.
[[nodiscard]] DumpOpen openDumpFile(Session& session, Channels& channels,
                                    const std::string& fileName);

}  // namespace mvex

#endif  // MVEX_APP_DUMP_TARGET_H_
