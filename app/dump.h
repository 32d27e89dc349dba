#ifndef MVEX_APP_DUMP_H_
#define MVEX_APP_DUMP_H_

#include "app/channels.h"
#include "app/dump_capture.h"
#include "app/session.h"
#include "app/verify_check.h"

namespace mvex {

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

/// Dump, once its file was named (the menu's question or a script): opens `fileName` for
/// output, sends the board "Y" and captures the hex listing it prints into the file, with a
/// progress bar, ending the file with "END" at the first byte that is not hex text. Esc cancels,
/// keeping what was captured. A file that could not be written completely is reported after it
/// is closed. Every outcome is shown before it returns.
[[nodiscard]] DumpEnd dumpToFile(Session& session, Channels& channels, const std::string& fileName);

/// Dump, chosen in the full menu, once its question ("File to write hex bytes: ") was answered
/// with `answer`: the name trimmed, then dumpToFile, whose every outcome is shown;
/// no name typed: "> ".
void dumpCapture(Session& session, Channels& channels, const std::string& answer);

/// How a verify's read-back ended: as a dump's capture does, and with a result when the listing
/// was complete.
struct VerifyOutcome {
  DumpEnd end = DumpEnd::kStopped;
  std::optional<VerifyResult> result;
};

/// The read-back of --verify: after a Load that ended well, at the board's prompt, shows
/// "Verifying..." and the dump's bar, asks the board for its listing ("Y", as Dump does) and
/// takes it into `check` instead of a file, bounded as a dump is (its end, Esc, a lost line,
/// the capture's patience); then shows the result on a line of its own ("Verified ..." or
/// "Verify failed ..."), or why there is none.
[[nodiscard]] VerifyOutcome verifyListing(Session& session, Channels& channels, VerifyCheck& check);

}  // namespace mvex

#endif  // MVEX_APP_DUMP_H_
