#include "app/script_runner.h"

#include <array>
#include <functional>
#include <string>

#include "app/dump.h"
#include "app/line_loss.h"
#include "app/load.h"
#include "app/load_progress.h"
#include "app/terminal_loop.h"
#include "io/event_wait.h"

namespace mvex {

namespace {

/// How one wait for the board ended.
enum class WaitResult { kDone, kTimedOut, kLineLost, kStopped };

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Wrong input never reaches here: the option parser read the text already.
std::string escapedText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

TimePoint deadlineAfter(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

/// Shows what the board sends until `done` holds, the line is lost, the session is stopped or
/// `deadline` passes. Each round drains the line first, so bytes already waiting count.
WaitResult awaitBoard(AppState& app, Channels& channels, TimePoint deadline,
                      const std::function<bool()>& done) {
  for (;;) {
    if (!app.lineLost && channels.serial.wantsWrite()) channels.serial.flush();
    drainSerial(app, channels);
    if (done()) return WaitResult::kDone;
    if (app.lineLost) return WaitResult::kLineLost;
    if (channels.terminal.stopRequested()) return WaitResult::kStopped;
    if (Clock::now() >= deadline) return WaitResult::kTimedOut;
    const short events = POLLIN | (channels.serial.wantsWrite() ? POLLOUT : 0);
    std::array<pollfd, 1> entries{{{channels.serial.waitFd(), events, 0}}};
    (void)waitForEvents(entries, deadline);
  }
}

/// Says why a wait did not end as wanted; the status the session then ends with.
ScriptResult failedWait(Channels& channels, WaitResult result, const ScriptAction& action,
                        std::string_view what) {
  switch (result) {
    case WaitResult::kTimedOut:
      printOwnLine(channels.terminal,
                   "Timed out waiting for " + std::string(what) + " (" + actionText(action) + ").");
      return {ExitStatus::kTimedOut, false};
    case WaitResult::kLineLost:
      printOwnLine(channels.terminal, "The line was lost during " + actionText(action) + ".");
      return {ExitStatus::kLineLost, false};
    case WaitResult::kStopped:
    case WaitResult::kDone:
      break;
  }
  return {ExitStatus::kDone, true};
}

ScriptResult sendText(AppState& app, Channels& channels, const ScriptAction& action,
                      TimePoint deadline) {
  // One byte at a time: a byte the line did not take goes out again once there is room.
  for (size_t i = 0; i < action.text.size();) {
    if (channels.serial.writeText(action.text.substr(i, 1)) == ErrorNumber::kSuccess) {
      ++i;
      continue;
    }
    WaitResult result = WaitResult::kDone;
    if (app.lineLost) result = WaitResult::kLineLost;
    if (channels.terminal.stopRequested()) result = WaitResult::kStopped;
    if (Clock::now() >= deadline) result = WaitResult::kTimedOut;
    if (result != WaitResult::kDone)
      return failedWait(channels, result, action, "room on the line");
    std::array<pollfd, 1> entries{{{channels.serial.waitFd(), POLLIN | POLLOUT, 0}}};
    (void)waitForEvents(entries, deadline);
    drainSerial(app, channels);
  }
  // The board answers what it was sent: a prompt seen before is no longer the one to wait for.
  app.prevChar = 0;
  app.lastChar = 0;
  return {};
}

ScriptResult expectText(AppState& app, Channels& channels, const ScriptAction& action,
                        TimePoint deadline, ExpectWindow& window) {
  const WaitResult result =
      awaitBoard(app, channels, deadline, [&] { return window.take(action.text); });
  if (result == WaitResult::kDone) return {};
  return failedWait(channels, result, action, "\"" + escapedText(action.text) + "\"");
}

ScriptResult waitForPrompt(AppState& app, Channels& channels, const ScriptAction& action,
                           TimePoint deadline) {
  const WaitResult result = awaitBoard(app, channels, deadline, [&] { return promptSeen(app); });
  if (result == WaitResult::kDone) return {};
  return failedWait(channels, result, action, "the board's prompt \"> \"");
}

ScriptResult loadAction(AppState& app, Channels& channels, const ScriptAction& action) {
  app.fileName = action.text;
  startLoad(app, channels);
  if (channels.terminal.stopRequested()) return {ExitStatus::kDone, true};
  if (!app.upload.running()) return {ExitStatus::kLoadFailed, false};
  // The first byte goes out at once, as after the menu's Load; then the passes keep the pace.
  app.upload.uploadStep(channels);
  app.upload.scheduleNext(channels.terminal.keyFd() >= 0);
  LoadProgress progress(channels.terminal, app.upload.fileSize());
  while (app.upload.running()) {
    progress.update(app.upload.fileBytesRead());
    if (channels.terminal.stopRequested()) {
      app.upload.cancel(channels);
      return {ExitStatus::kDone, true};
    }
    terminalPass(app, channels);
  }
  if (app.lineLost) return failedWait(channels, WaitResult::kLineLost, action, "");
  if (app.upload.end() == UploadEnd::kWrongEcho) return {ExitStatus::kLoadFailed, false};
  return {};
}

ScriptResult dumpAction(AppState& app, Channels& channels, const ScriptAction& action,
                        double timeoutSeconds) {
  app.fileName = action.text;
  // A board that stops in the middle of its listing must not hold a rig for ever.
  app.captureSilenceLimit = std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
  const DumpEnd end = dumpToFile(app, channels);
  app.captureSilenceLimit.reset();
  switch (end) {
    case DumpEnd::kComplete:
    case DumpEnd::kCancelled:
      return {};
    case DumpEnd::kLineLost:
      return failedWait(channels, WaitResult::kLineLost, action, "");
    case DumpEnd::kStopped:
      return {ExitStatus::kDone, true};
    case DumpEnd::kSilent:
      return failedWait(channels, WaitResult::kTimedOut, action, "the rest of the listing");
    case DumpEnd::kNotOpened:
    case DumpEnd::kNotWritten:
      break;
  }
  return {ExitStatus::kDumpFailed, false};
}

ScriptResult runAction(AppState& app, Channels& channels, const ScriptAction& action,
                       double timeoutSeconds, ExpectWindow& window) {
  const TimePoint deadline = deadlineAfter(timeoutSeconds);
  switch (action.kind) {
    case ActionKind::kSend:
      return sendText(app, channels, action, deadline);
    case ActionKind::kExpect:
      return expectText(app, channels, action, deadline, window);
    case ActionKind::kLoad:
    case ActionKind::kDump:
      break;
  }
  if (const ScriptResult waited = waitForPrompt(app, channels, action, deadline);
      waited.stopped || waited.status != ExitStatus::kDone) {
    return waited;
  }
  return action.kind == ActionKind::kLoad ? loadAction(app, channels, action)
                                          : dumpAction(app, channels, action, timeoutSeconds);
}

}  // namespace

std::string actionText(const ScriptAction& action) {
  switch (action.kind) {
    case ActionKind::kSend:
      return "--send '" + escapedText(action.text) + "'";
    case ActionKind::kExpect:
      return "--expect '" + escapedText(action.text) + "'";
    case ActionKind::kLoad:
      return "--load " + action.text;
    case ActionKind::kDump:
      return "--dump " + action.text;
  }
  return {};
}

ScriptResult runActions(AppState& app, Channels& channels, const std::vector<ScriptAction>& actions,
                        double timeoutSeconds, ExpectWindow& window) {
  for (const ScriptAction& action : actions) {
    const ScriptResult result = runAction(app, channels, action, timeoutSeconds, window);
    if (result.stopped || channels.terminal.stopRequested()) return {result.status, true};
    if (result.status != ExitStatus::kDone) return result;
  }
  // What followed the end of a last dump is shown before the session ends.
  if (!app.heldReceived.empty()) drainSerial(app, channels);
  return {};
}

}  // namespace mvex
