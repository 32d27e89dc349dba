#ifndef MVEX_APP_DUMP_H_
#define MVEX_APP_DUMP_H_

#include <cstdint>

#include "app/app_state.h"

namespace mvex {

/// True for the bytes a hex listing is made of: upper-case hex digits, space, colon, CR and LF.
bool isHexTextByte(char byte);

/// What the capture does with one received byte.
enum class DumpAction { kDropped, kAccepted, kAcceptedWithMark, kEnded };

/// Classifies one received byte of a dump and counts it: the first three bytes are dropped, hex
/// text is accepted (with a progress mark each time the count reaches a multiple of
/// `charsPerMark`, up to mark number `lastMark`, so that a long listing cannot draw the bar past
/// its line), and any other byte ends the capture without being counted. The count stops at the
/// largest 32-bit value and stays there.
DumpAction dumpStep(int32_t& dumpCount, char byte, int32_t charsPerMark, int32_t lastMark);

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
  kSilent,      ///< the board sent nothing for `captureSilenceLimit`; the file keeps what came
  kNotOpened,   ///< the file could not be opened for output; nothing was sent
  kNotWritten,  ///< the file was closed without all of its bytes written
};

/// The dump after its file was chosen: opens `fileName` for output, sends the board "Y" and
/// captures the listing as dumpCapture describes. Every outcome is shown before it returns.
[[nodiscard]] DumpEnd dumpToFile(AppState& app, Channels& channels);

}  // namespace mvex

#endif  // MVEX_APP_DUMP_H_
