#include "app/dump.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "app/dump_target.h"
#include "app/line_loss.h"
#include "app/transfer_step.h"
#include "io/data_file.h"
#include "io/event_wait.h"
#include "io/text.h"

namespace mvex {

namespace {

constexpr int32_t kDroppedBytes = 3;
constexpr int kReadsBetweenWaits = 8;

/// What the capture shows besides the marks: the count of bytes captured once the bar is full.
struct CaptureProgress {
  int64_t captured = 0;    ///< bytes written to the file so far
  int32_t countShown = 0;  ///< the multiple of `charsPerMark` the count was last shown at
};

/// The column after the bar and one space: where the count and the closing line stand.
int afterBarColumn(const AppState& app) { return app.progressCells + 3; }

void drawProgressBar(const AppState& app, UserTerminal& terminal) {
  terminal.print("|");
  terminal.skipColumns(app.progressCells);
  terminal.print("|");
  terminal.locate(0, 2, 1);
}

/// The length of the run of hex text at the start of `bytes`.
size_t hexRunLength(std::string_view bytes) {
  size_t n = 0;
  while (n < bytes.size() && isHexTextByte(bytes[n])) ++n;
  return n;
}

/// Takes a run of `run` hex text bytes at once, exactly as dumpStep would byte by byte: the
/// count goes up by the run, and a mark is due for every multiple of `charsPerMark` passed, up
/// to `lastMark`. Returns the number of marks.
int32_t countRun(int32_t& dumpCount, int32_t run, int32_t charsPerMark, int32_t lastMark) {
  const int32_t before = dumpCount;
  dumpCount += run;
  if (charsPerMark <= 0) return 0;
  const int32_t marksBefore = std::min(before / charsPerMark, lastMark);
  const int32_t marksAfter = std::min(dumpCount / charsPerMark, lastMark);
  return std::max(marksAfter - marksBefore, 0);
}

/// Captures one block of received bytes: the file's bytes go out in one write, the marks in
/// one screen write. Bytes after the one that ends the dump are held for the terminal. Runs of
/// hex text are counted as a whole; the dropped first bytes, the byte that ends the listing and
/// a count at its limit go through dumpStep one by one. Once the bar is full, the count of
/// bytes captured stands after it, written over in place at each further multiple of
/// `charsPerMark`.
void captureBlock(AppState& app, Channels& channels, const std::string& block,
                  CaptureProgress& progress) {
  std::string text;
  std::string marks;
  text.reserve(block.size());
  // The last mark stands over the bar's closing mark; later ones would run across the screen.
  const int32_t lastMark = app.progressCells + 1;
  constexpr int32_t kCountLimit = std::numeric_limits<int32_t>::max();
  for (size_t i = 0; i < block.size() && app.dumping;) {
    const std::string_view rest = std::string_view(block).substr(i);
    const auto run = static_cast<int32_t>(std::min<size_t>(
        hexRunLength(rest.substr(0, static_cast<size_t>(kCountLimit - app.dumpCount))),
        static_cast<size_t>(kCountLimit)));
    if (app.dumpCount >= kDroppedBytes && run > 0) {
      text.append(rest.substr(0, static_cast<size_t>(run)));
      marks.append(static_cast<size_t>(countRun(app.dumpCount, run, app.charsPerMark, lastMark)),
                   '*');
      app.dumpEndByte = static_cast<int8_t>(rest[static_cast<size_t>(run) - 1]);
      i += static_cast<size_t>(run);
      continue;
    }
    const char byte = block[i];
    app.dumpEndByte = static_cast<int8_t>(byte);
    switch (dumpStep(app.dumpCount, byte, app.charsPerMark, lastMark)) {
      case DumpAction::kDropped:
        break;
      case DumpAction::kAccepted:
        text.push_back(byte);
        break;
      case DumpAction::kAcceptedWithMark:
        text.push_back(byte);
        marks.push_back('*');
        break;
      case DumpAction::kEnded:
        app.dumping = false;
        app.heldReceived.assign(block, i + 1);
        break;
    }
    ++i;
  }
  (void)channels.file.writeText(text);  // failures are reported at close
  progress.captured += static_cast<int64_t>(text.size());
  if (!app.dumping) {
    (void)channels.file.writeText("END", true);
    progress.captured += 4;
  }
  if (!channels.terminal.showsProgress()) return;
  if (!marks.empty()) channels.terminal.print(marks);
  const int32_t due = app.charsPerMark > 0 ? app.dumpCount / app.charsPerMark : 0;
  if (app.dumping && due > lastMark && due != progress.countShown) {
    progress.countShown = due;
    channels.terminal.locate(0, afterBarColumn(app), -1);
    channels.terminal.print(" " + std::to_string(progress.captured) + " bytes");
  }
}

/// The closing line of a completed dump: after the bar on its row (over the count) while the
/// cursor is still there, else on a line of its own.
void showSaved(const AppState& app, UserTerminal& terminal, int64_t written, bool onBarRow) {
  const std::string saved = "Saved " + std::to_string(written) + " bytes to " + app.fileName + ".";
  if (!terminal.showsProgress() || !onBarRow) {
    printOwnLine(terminal, saved);
    return;
  }
  terminal.locate(0, afterBarColumn(app), -1);
  terminal.print(" " + saved);
  terminal.newLine();
}

/// Sleeps until the board sends more, a key comes, a slow dump file has room for what waits
/// for it, or `silentAt` passes; nothing polls on a timer. What the file takes then is handed
/// to it.
bool awaitCapture(const AppState& app, Channels& channels, std::optional<TimePoint> silentAt) {
  // A terminal that went away no longer wakes the wait; the capture must end without it.
  if (channels.terminal.gone()) return false;
  std::array<pollfd, 3> entries{{{app.lineLost ? -1 : channels.serial.waitFd(), POLLIN, 0},
                                 {channels.terminal.keyFd(), POLLIN, 0},
                                 {channels.file.writeWaitFd(), POLLOUT, 0}}};
  const std::optional<TimePoint> keyDeadline = channels.terminal.keyDeadline();
  (void)waitForEvents(entries, earliest(keyDeadline, silentAt));
  // Only a slow file (a pipe) holds bytes back between passes; a regular file writes out
  // whole buffers as they fill.
  if (entries[2].fd >= 0) (void)channels.file.writeOut();  // failures are reported at close
  return keyDeadline.has_value() || entries[1].revents != 0;
}

/// After the listing ended: waits until a slow dump file (a pipe) took every captured byte,
/// keeping the keyboard alive. Esc, a stop, a terminal that went away, or a file that took
/// nothing for `captureSilenceLimit` gives up on the rest, which closeFile then reports as not
/// written. False when nothing waited (and nothing was said).
bool awaitFileWritten(const AppState& app, Channels& channels) {
  if (channels.file.writeWaitFd() < 0) return false;
  printOwnLine(channels.terminal, "Writing the rest of the file; Esc gives up.");
  const auto stuckAfter = [&app] {
    return app.captureSilenceLimit ? std::optional(Clock::now() + *app.captureSilenceLimit)
                                   : std::nullopt;
  };
  std::optional<TimePoint> stuckAt = stuckAfter();
  while (channels.file.writeWaitFd() >= 0 && !channels.terminal.gone() &&
         !channels.terminal.stopRequested()) {
    std::array<pollfd, 2> entries{
        {{channels.file.writeWaitFd(), POLLOUT, 0}, {channels.terminal.keyFd(), POLLIN, 0}}};
    (void)waitForEvents(entries, earliest(channels.terminal.keyDeadline(), stuckAt));
    const size_t before = channels.file.waitingBytes();
    (void)channels.file.writeOut();  // failures are reported at close
    if (isEscKey(channels.terminal.readKey())) return true;
    if (channels.file.waitingBytes() < before) {
      stuckAt = stuckAfter();
    } else if (stuckAt && Clock::now() >= *stuckAt) {
      printOwnLine(channels.terminal,
                   "Timed out waiting for " + app.fileName + " to take the rest of the dump.");
      return true;
    }
  }
  return true;
}

// Captures until the listing ends, Esc is pressed, the line is lost or the session is stopped.
DumpEnd capture(AppState& app, Channels& channels, CaptureProgress& progress) {
  app.dumping = true;
  app.dumpCount = 0;
  std::string block;
  const auto silentAfter = [&app] {
    return app.captureSilenceLimit ? std::optional(Clock::now() + *app.captureSilenceLimit)
                                   : std::nullopt;
  };
  std::optional<TimePoint> silentAt = silentAfter();
  int readsWithoutWait = 0;
  while (app.dumping) {
    app.dumpEndByte = 0;
    // While the board streams its listing, the next block is usually there already: it is read
    // at once, and the full wait (which also looks at the keys) comes every few blocks.
    const bool streaming = !block.empty() && readsWithoutWait < kReadsBetweenWaits;
    readsWithoutWait = streaming ? readsWithoutWait + 1 : 0;
    const bool keysMayWait = !streaming && awaitCapture(app, channels, silentAt);
    if (channels.terminal.stopRequested()) {
      app.dumping = false;
      return DumpEnd::kStopped;
    }
    block.clear();
    const bool lost = takeReceived(app, channels, block);
    if (!block.empty()) {
      captureBlock(app, channels, block, progress);
      silentAt = silentAfter();
    } else if (silentAt && Clock::now() >= *silentAt) {
      app.dumping = false;
      return DumpEnd::kSilent;
    }
    if (!app.dumping) break;
    if (lost || app.lineLost) {
      app.dumping = false;
      app.dumpEndByte = 0;
      noteLineLost(app, channels);
      return DumpEnd::kLineLost;
    }
    // Nobody is left to see the listing: it ends here and the program ends after it.
    if (channels.terminal.gone()) {
      app.dumping = false;
      app.dumpEndByte = 0;
      return DumpEnd::kStopped;
    }
    app.choiceKey = keysMayWait ? channels.terminal.readKey() : KeyString();
    if (isEscKey(app.choiceKey)) {
      channels.terminal.newLine();
      channels.terminal.print("Cancelling dump, displaying remaining output.");
      channels.terminal.newLine();
      app.dumping = false;
      app.lastChar = 0;
      return DumpEnd::kCancelled;
    }
  }
  return DumpEnd::kComplete;
}

}  // namespace

bool isHexTextByte(char byte) {
  return byte == ' ' || byte == ':' || byte == '\r' || byte == '\n' ||
         (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F');
}

DumpAction dumpStep(int32_t& dumpCount, char byte, int32_t charsPerMark, int32_t lastMark) {
  if (dumpCount < kDroppedBytes) {
    ++dumpCount;
    return DumpAction::kDropped;
  }
  if (!isHexTextByte(byte)) return DumpAction::kEnded;
  // A capture has no length limit; the count, long past the last mark by then, just stops.
  if (dumpCount == std::numeric_limits<int32_t>::max()) return DumpAction::kAccepted;
  ++dumpCount;
  const bool mark =
      charsPerMark > 0 && dumpCount % charsPerMark == 0 && dumpCount / charsPerMark <= lastMark;
  return mark ? DumpAction::kAcceptedWithMark : DumpAction::kAccepted;
}

void dumpCapture(AppState& app, Channels& channels) {
  if (!askFileName(app, channels.terminal, "File to write hex bytes: ")) return;
  (void)dumpToFile(app, channels);  // every outcome was shown already
}

DumpEnd dumpToFile(AppState& app, Channels& channels) {
  UserTerminal& terminal = channels.terminal;
  const DumpOpen opened = openDumpFile(app, channels);
  if (opened == DumpOpen::kStopped) return DumpEnd::kStopped;
  if (opened == DumpOpen::kTimedOut) return DumpEnd::kNotOpened;
  if (opened != DumpOpen::kOpen) {
    endFailedStep(terminal, "Can't open that file for output.");
    return DumpEnd::kNotOpened;
  }
  terminal.print("Extracting and saving...");
  terminal.newLine();
  // The bar (which asks the terminal where the cursor is) is drawn before the board is asked
  // for its listing, so that the capture is ready when the first byte comes.
  if (terminal.showsProgress()) drawProgressBar(app, terminal);
  (void)channels.serial.writeText("Y");  // the board's request for its listing
  CaptureProgress progress;
  const DumpEnd end = capture(app, channels, progress);
  const bool waitedForFile =
      end != DumpEnd::kCancelled && end != DumpEnd::kStopped && awaitFileWritten(app, channels);
  const bool complete = channels.file.closeFile() == ErrorNumber::kSuccess;
  if (end == DumpEnd::kLineLost) {
    printOwnLine(terminal, "Dump incomplete: the line was lost.");
  } else if (end == DumpEnd::kSilent) {
    printOwnLine(terminal, "Dump stopped: the board sent nothing more; " + app.fileName +
                               " keeps what was captured so far.");
  } else if (end == DumpEnd::kStopped) {
    printOwnLine(terminal, "Dump stopped: " + app.fileName + " keeps what was captured so far.");
  } else if (end == DumpEnd::kComplete && complete) {
    showSaved(app, terminal, progress.captured, !waitedForFile);
  } else if (terminal.showsProgress()) {
    terminal.newLine();
  }
  if (!complete) {
    terminal.print("Can't write the whole file.");
    terminal.newLine();
  }
  if (app.dumpEndByte != 0 && end == DumpEnd::kComplete) {
    terminal.printReceived(charText(app.dumpEndByte));
    // Shown and taken as any received byte: a listing that ends with the board's "> " is
    // followed by its prompt.
    app.prevChar = app.lastChar;
    app.lastChar = app.dumpEndByte;
  }
  return complete || end == DumpEnd::kLineLost ? end : DumpEnd::kNotWritten;
}

}  // namespace mvex
