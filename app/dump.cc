#include "app/dump.h"

#include <string>
#include <string_view>

#include "app/dump_target.h"
#include "app/line_loss.h"
#include "app/receiver.h"
#include "app/session_wait.h"
#include "app/terminal_loop.h"
#include "app/transfer_step.h"
#include "io/data_file.h"
#include "io/event_wait.h"
#include "io/text.h"

namespace mvex {

namespace {

constexpr int kReadsBetweenWaits = 8;

/// What the capture shows besides the marks: the count of bytes captured once the bar is full.
struct CaptureProgress {
  int64_t captured = 0;    ///< bytes written to the file so far
  int32_t countShown = 0;  ///< the multiple of `charsPerMark` the count was last shown at
  /// The bar's row, learned while the bar was drawn, before the request (0: no bar): the count
  /// and the closing line go there without asking the terminal during the listing, when
  /// nobody else reads the line.
  int barRow = 0;
};

/// The column after the bar and one space: where the count and the closing line stand.
int afterBarColumn(const Session& session) { return session.app.progressCells + 3; }

/// Draws the bar and puts the cursor at its first cell; the bar's row.
int drawProgressBar(const Session& session, UserTerminal& terminal) {
  terminal.print("|");
  terminal.skipColumns(session.app.progressCells);
  terminal.print("|");
  const int row = terminal.cursorRow();
  terminal.locate(row, 2, 1);
  return row;
}

/// Draws the bar before the board is asked for its listing; what the board says meanwhile (the
/// bar's place takes a cursor query) is read and held, never taken into the capture. The bar's
/// row; 0 where no bar is shown.
int drawBarBeforeRequest(Session& session, UserTerminal& terminal) {
  if (!terminal.showsProgress()) return 0;
  const ScreenBusy busy(session.receiver);
  return drawProgressBar(session, terminal);
}

/// Captures one block of received bytes: the file's bytes go out in one write, the marks in
/// one screen write. Once the bar is full, the count of bytes captured stands after it, written
/// over in place at each further multiple of `charsPerMark`.
void captureBlock(Session& session, Channels& channels, std::string_view block,
                  CaptureProgress& progress, VerifyCheck* check) {
  // The last mark stands over the bar's closing mark; later ones would run across the screen.
  const int32_t lastMark = session.app.progressCells + 1;
  const CapturedBlock taken = session.dump.take(block, session.app.charsPerMark, lastMark);
  if (check != nullptr) {
    check->take(taken.text);
  } else {
    (void)channels.file.writeText(taken.text);  // failures are reported at close
  }
  progress.captured += static_cast<int64_t>(taken.text.size());
  if (taken.ended && check == nullptr) {
    (void)channels.file.writeText("END", true);
    progress.captured += 4;
  }
  if (!channels.terminal.showsProgress()) return;
  if (taken.marks > 0) channels.terminal.print(std::string(static_cast<size_t>(taken.marks), '*'));
  const int32_t due =
      session.app.charsPerMark > 0 ? session.dump.count() / session.app.charsPerMark : 0;
  if (session.dump.running() && due > lastMark && due != progress.countShown) {
    progress.countShown = due;
    channels.terminal.locate(progress.barRow, afterBarColumn(session), -1);
    channels.terminal.print(" " + std::to_string(progress.captured) + " bytes");
  }
}

/// The closing line of a completed dump: after the bar on its row `barRow` (over the count)
/// while the cursor is still there, else (0) on a line of its own.
void showSaved(const Session& session, UserTerminal& terminal, const std::string& fileName,
               int64_t written, int barRow) {
  const std::string saved = "Saved " + std::to_string(written) + " bytes to " + fileName + ".";
  if (!terminal.showsProgress() || barRow == 0) {
    printOwnLine(terminal, saved);
    return;
  }
  terminal.locate(barRow, afterBarColumn(session), -1);
  terminal.print(" " + escapeControls(saved));
  terminal.newLine();
}

/// What ended a wait of the capture.
struct CaptureWake {
  bool keysMayWait = false;  ///< the terminal sent something, or a key or a sequence is pending
  bool silent = false;       ///< the capture's patience with the board's silence ran out
  TimePoint at;              ///< when the wait ended
};

/// Sleeps until the board sends more, a key comes, a slow dump file has room for what waits
/// for it, or `silentAt` passes; nothing polls on a timer. Bytes the line queued leave while it
/// waits. What the file takes then is handed to it.
CaptureWake awaitCapture(const Session& session, Channels& channels,
                         std::optional<TimePoint> silentAt) {
  // A terminal that went away no longer wakes the wait; the capture must end without it.
  if (channels.terminal.gone()) return {false, false, Clock::now()};
  EventWait wait;
  // Only a slow file (a pipe) holds bytes back between passes; a regular file writes out
  // whole buffers as they fill.
  wait.until(WaitDeadline::kCaptureSilence, silentAt);
  const Woken woken =
      sleepInSession(wait, SessionWait{.keys = true, .lineEvents = POLLIN, .dumpFileRoom = true},
                     session, channels);
  if (wait.ready(WaitSource::kDumpFile)) {
    (void)channels.file.writeOut();  // failures are reported at close
  }
  return {woken.keysMayWait, wait.due(WaitDeadline::kCaptureSilence), woken.at};
}

/// After the listing ended: waits until a slow dump file (a pipe) took every captured byte,
/// keeping the keyboard alive. Esc, a stop, a terminal that went away, or a file that took
/// nothing for the capture's patience gives up on the rest, which closeFile then reports as
/// not written. False when nothing waited (and nothing was said).
bool awaitFileWritten(const Session& session, Channels& channels, const std::string& fileName) {
  if (channels.file.writeWaitFd() < 0) return false;
  printOwnLine(channels.terminal, "Writing the rest of the file; Esc gives up.");
  EventWait wait;
  wait.until(WaitDeadline::kPatience, session.dump.giveUpAt(Clock::now()));
  while (channels.file.writeWaitFd() >= 0 && !channels.terminal.gone() &&
         !channels.terminal.stopRequested()) {
    const Woken woken =
        sleepInSession(wait, SessionWait{.keys = true, .dumpFileRoom = true}, session, channels);
    const size_t before = channels.file.waitingBytes();
    (void)channels.file.writeOut();  // failures are reported at close
    if (isEscKey(channels.terminal.readKey())) return true;
    if (channels.file.waitingBytes() < before) {
      wait.until(WaitDeadline::kPatience, session.dump.giveUpAt(woken.at));
    } else if (wait.due(WaitDeadline::kPatience)) {
      printOwnLine(channels.terminal,
                   "Timed out waiting for " + fileName + " to take the rest of the dump.");
      return true;
    }
  }
  return true;
}

// Captures until the listing ends, Esc is pressed, the line is lost or the session is stopped:
// into the dump file, or, with a `check`, into the comparison of a verify.
DumpEnd capture(Session& session, Channels& channels, CaptureProgress& progress,
                VerifyCheck* check) {
  DumpCapture& dump = session.dump;
  dump.start();
  std::string block;
  std::optional<TimePoint> silentAt = dump.giveUpAt(Clock::now());
  int readsWithoutWait = 0;
  while (dump.running()) {
    // While the board streams its listing, the next block is usually there already: it is read
    // at once, and the full wait (which also looks at the keys) comes every few blocks.
    const bool streaming = !block.empty() && readsWithoutWait < kReadsBetweenWaits;
    readsWithoutWait = streaming ? readsWithoutWait + 1 : 0;
    // A block read without a wait is taken at the moment it is read.
    const CaptureWake wake = streaming ? CaptureWake{false, false, Clock::now()}
                                       : awaitCapture(session, channels, silentAt);
    if (channels.terminal.stopRequested()) {
      dump.stop();
      return DumpEnd::kStopped;
    }
    block.clear();
    const bool lost = takeReceived(session, channels, block);
    if (!block.empty()) {
      captureBlock(session, channels, block, progress, check);
      silentAt = dump.giveUpAt(wake.at);
    } else if (wake.silent) {
      dump.stop();
      return DumpEnd::kSilent;
    }
    if (!dump.running()) break;
    if (lost || session.app.lineLost) {
      dump.stop();
      noteLineLost(session, channels, wake.at);
      return DumpEnd::kLineLost;
    }
    // Nobody is left to see the listing: it ends here and the program ends after it.
    if (channels.terminal.gone()) {
      dump.stop();
      return DumpEnd::kStopped;
    }
    if (isEscKey(wake.keysMayWait ? channels.terminal.readKey() : KeyString())) {
      channels.terminal.newLine();
      channels.terminal.print("Cancelling dump, displaying remaining output.");
      channels.terminal.newLine();
      dump.stop();
      session.receiver.prompt.forgetLast();
      return DumpEnd::kCancelled;
    }
  }
  return DumpEnd::kComplete;
}

/// Shows the byte that ended a complete listing, and holds what followed it in the same read
/// for the next pass: the board's own bytes again.
void showAfterListing(Session& session, UserTerminal& terminal, DumpEnd end) {
  if (session.dump.endByte() != 0 && end == DumpEnd::kComplete) {
    terminal.printReceived(charText(session.dump.endByte()));
    // Shown and taken as any received byte: a listing that ends with the board's "> " is
    // followed by its prompt.
    session.receiver.prompt.shown(static_cast<char>(session.dump.endByte()));
  }
  session.receiver.held.addReceived(session.dump.takeHeldAfterEnd());
}

/// Shows what the board said before a request for its listing, so that the capture starts
/// with the first byte read after it. When anything was shown, or with `ownLine`, the next line
/// of ours then starts a line of its own. Where the cursor is, the terminal is asked while the
/// board's bytes are held: what the board says meanwhile came before the request, and is shown
/// after the listing, never captured.
void showBeforeRequest(Session& session, Channels& channels, bool ownLine) {
  if (!drainSerial(session, channels, Clock::now()) && !ownLine) return;
  const ScreenBusy busy(session.receiver);
  if (channels.terminal.cursorColumn() > 1) channels.terminal.newLine();
}

/// Asks the board for its listing ("Y"). What was read ahead for the capture came before the
/// request: it is held for the screen, after what was held before it, and never captured.
void requestListing(Session& session, Channels& channels) {
  session.receiver.held.addReceived(session.receiver.readAhead.takeBytes());
  (void)channels.serial.writeText("Y");
}

}  // namespace

VerifyOutcome verifyListing(Session& session, Channels& channels, VerifyCheck& check) {
  UserTerminal& terminal = channels.terminal;
  // The board's prompt stands before it: the read-back's lines start a line of their own.
  showBeforeRequest(session, channels, true);
  terminal.print("Verifying...");
  terminal.newLine();
  CaptureProgress progress;
  progress.barRow = drawBarBeforeRequest(session, terminal);
  requestListing(session, channels);  // as Dump asks for it
  const DumpEnd end = capture(session, channels, progress, &check);
  if (terminal.showsProgress()) terminal.newLine();
  std::optional<VerifyResult> result;
  if (end == DumpEnd::kComplete) {
    result = check.finish();
    printOwnLine(terminal, result->line);
  } else if (end == DumpEnd::kLineLost) {
    printOwnLine(terminal, "Verify incomplete: the line was lost.");
  } else if (end == DumpEnd::kSilent) {
    printOwnLine(terminal, "Verify stopped: the board sent nothing more.");
  }
  showAfterListing(session, terminal, end);
  return {end, result};
}

void dumpCapture(Session& session, Channels& channels, const std::string& answer) {
  if (const std::optional<std::string> fileName = takeFileName(channels.terminal, answer)) {
    (void)dumpToFile(session, channels, *fileName);
  }
}

DumpEnd dumpToFile(Session& session, Channels& channels, const std::string& fileName) {
  UserTerminal& terminal = channels.terminal;
  const DumpOpen opened = openDumpFile(session, channels, fileName);
  if (opened == DumpOpen::kStopped) return DumpEnd::kStopped;
  if (opened == DumpOpen::kTimedOut) return DumpEnd::kNotOpened;
  if (opened != DumpOpen::kOpen) {
    endFailedStep(terminal, "Can't open that file for output.");
    return DumpEnd::kNotOpened;
  }
  // What the board said before the request is its own, not the listing: shown, never captured.
  showBeforeRequest(session, channels, false);
  terminal.print("Extracting and saving...");
  terminal.newLine();
  // The bar (which asks the terminal where the cursor is) is drawn before the board is asked
  // for its listing, so that the capture is ready when the first byte comes.
  CaptureProgress progress;
  progress.barRow = drawBarBeforeRequest(session, terminal);
  requestListing(session, channels);
  const DumpEnd end = capture(session, channels, progress, nullptr);
  const bool waitedForFile = end != DumpEnd::kCancelled && end != DumpEnd::kStopped &&
                             awaitFileWritten(session, channels, fileName);
  const bool complete = channels.file.closeFile() == ErrorNumber::kSuccess;
  if (end == DumpEnd::kLineLost) {
    printOwnLine(terminal, "Dump incomplete: the line was lost.");
  } else if (end == DumpEnd::kSilent) {
    printOwnLine(terminal, "Dump stopped: the board sent nothing more; " + fileName +
                               " keeps what was captured so far.");
  } else if (end == DumpEnd::kStopped) {
    printOwnLine(terminal, "Dump stopped: " + fileName + " keeps what was captured so far.");
  } else if (end == DumpEnd::kComplete && complete) {
    showSaved(session, terminal, fileName, progress.captured, waitedForFile ? 0 : progress.barRow);
  } else if (terminal.showsProgress()) {
    terminal.newLine();
  }
  if (!complete) {
    terminal.print("Can't write the whole file.");
    terminal.newLine();
  }
  showAfterListing(session, terminal, end);
  return complete || end == DumpEnd::kLineLost ? end : DumpEnd::kNotWritten;
}

}  // namespace mvex
