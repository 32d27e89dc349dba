#include "app/script_runner.h"

#include <poll.h>

#include <functional>
#include <optional>
#include <string>

#include "app/dump.h"
#include "app/line_loss.h"
#include "app/load.h"
#include "app/load_progress.h"
#include "app/terminal_loop.h"
#include "app/session_wait.h"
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

/// The deadline `seconds` from now; nothing when the timeout is no limit.
std::optional<TimePoint> deadlineAfter(double seconds) {
  const std::optional<Clock::duration> span = timeoutDuration(seconds);
  if (!span) return std::nullopt;
  return Clock::now() + *span;
}

bool passed(std::optional<TimePoint> deadline) { return deadline && Clock::now() >= *deadline; }

/// Shows what the board sends until `done` holds, the line is lost, the session is stopped or
/// `deadline` passes. Each round drains the line first, so bytes already waiting count.
WaitResult awaitBoard(Session& session, Channels& channels, std::optional<TimePoint> deadline,
                      const std::function<bool()>& done) {
  EventWait wait;
  wait.until(WaitDeadline::kAction, deadline);
  TimePoint now = Clock::now();
  bool met = false;
  for (;;) {
    if (!session.app.lineLost && channels.serial.wantsWrite()) channels.serial.flush();
    drainSerial(session, channels, now);
    // What was read ahead came before anything newer: the wait is over once that is shown too,
    // so that the next step (a Load's echo check) starts with the board's newest bytes.
    met = met || done();
    if (met && !session.receiver.readAhead.pending()) return WaitResult::kDone;
    if (session.app.lineLost) return WaitResult::kLineLost;
    if (channels.terminal.stopRequested()) return WaitResult::kStopped;
    // What was awaited came: a timeout while older bytes are still being shown is no failure.
    if (deadline && now >= *deadline) return met ? WaitResult::kDone : WaitResult::kTimedOut;
    // The line asks for room while bytes it queued still wait.
    now = sleepInSession(wait, SessionWait{.lineEvents = POLLIN}, session, channels).at;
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

ScriptResult sendText(Session& session, Channels& channels, const ScriptAction& action,
                      std::optional<TimePoint> deadline) {
  // One byte at a time: a byte the line did not take goes out again once there is room.
  EventWait wait;
  wait.until(WaitDeadline::kAction, deadline);
  TimePoint now = Clock::now();
  for (size_t i = 0; i < action.text.size();) {
    if (channels.serial.writeText(action.text.substr(i, 1)) == ErrorNumber::kSuccess) {
      ++i;
      continue;
    }
    WaitResult result = WaitResult::kDone;
    if (session.app.lineLost) result = WaitResult::kLineLost;
    if (channels.terminal.stopRequested()) result = WaitResult::kStopped;
    if (deadline && now >= *deadline) result = WaitResult::kTimedOut;
    if (result != WaitResult::kDone)
      return failedWait(channels, result, action, "room on the line");
    now = sleepInSession(wait, SessionWait{.lineEvents = POLLIN | POLLOUT}, session, channels).at;
    drainSerial(session, channels, now);
  }
  // The board answers what it was sent: a prompt seen before is no longer the one to wait for.
  session.receiver.prompt.forget();
  return {};
}

ScriptResult expectText(Session& session, Channels& channels, const ScriptAction& action,
                        std::optional<TimePoint> deadline, ExpectWindow* window) {
  const WaitResult result = awaitBoard(
      session, channels, deadline, [&] { return window != nullptr && window->take(action.text); });
  if (result == WaitResult::kDone) return {};
  return failedWait(channels, result, action, "\"" + escapedText(action.text) + "\"");
}

ScriptResult waitForPrompt(Session& session, Channels& channels, const ScriptAction& action,
                           std::optional<TimePoint> deadline) {
  const WaitResult result =
      awaitBoard(session, channels, deadline, [&] { return promptSeen(session); });
  if (result == WaitResult::kDone) return {};
  return failedWait(channels, result, action, "the board's prompt \"> \"");
}

/// One wait of an upload, and the time it ended: until the board sends, the line has room for a
/// byte it did not take, the next step is due, or `stuckAt` passes (the line took nothing for
/// the whole timeout).
TimePoint awaitUpload(Session& session, Channels& channels, std::optional<TimePoint> stuckAt) {
  EventWait wait;
  // A byte the line did not take waits for room, and then no step is due by the clock; the
  // line itself asks for room while bytes it queued still wait.
  const bool unpacedResend = session.upload.waitsForRoom();
  wait.until(WaitDeadline::kUpload, session.upload.dueAt());
  wait.until(WaitDeadline::kPatience, stuckAt);
  const SessionWait what{.lineEvents =
                             static_cast<short>(POLLIN | (unpacedResend ? POLLOUT : 0))};
  return sleepInSession(wait, what, session, channels).at;
}

/// Once the upload's last byte went out, the prompt seen so far no longer counts: only one the
/// board sends after it, in answer to the upload, starts the next action. Called after every
/// step, before the line is read again, since the answer may follow the last byte at once.
void forgetPromptAtLastByte(Session& session, Channels& channels, bool& forgotten) {
  if (forgotten || !session.upload.lastByteWent(channels)) return;
  session.receiver.prompt.forget();
  forgotten = true;
}

ScriptResult uploadEnded(Session& session, Channels& channels, const ScriptAction& action) {
  if (session.app.lineLost) return failedWait(channels, WaitResult::kLineLost, action, "");
  if (session.upload.failed()) return {ExitStatus::kLoadFailed, false};
  return {};
}

/// An upload while keys can come (--interactive): the terminal's passes keep the pace, so Esc
/// cancels it and a delay of -1 makes every key a step.
ScriptResult loadAtTerminal(Session& session, Channels& channels, const ScriptAction& action,
                            bool& forgotten) {
  while (session.upload.running()) {
    if (channels.terminal.stopRequested() || channels.terminal.gone()) {
      session.upload.cancel(channels);
      return {ExitStatus::kDone, true};
    }
    terminalPass(session, channels);
    forgetPromptAtLastByte(session, channels, forgotten);
  }
  return uploadEnded(session, channels, action);
}

/// A board that stops in the middle of its listing must not hold a rig for ever: a capture's
/// waits give up after the action's timeout without progress.
void setCapturePatience(Session& session, double timeoutSeconds) {
  if (const std::optional<Clock::duration> limit = timeoutDuration(timeoutSeconds)) {
    session.dump.setPatience(std::chrono::ceil<std::chrono::milliseconds>(*limit));
  }
}

/// What a capture (a dump's, or a verify's read-back) that did not reach the listing's end or
/// Esc makes of its action: a lost line, a stop, the board's silence; nothing for the others.
std::optional<ScriptResult> captureCutShort(Channels& channels, DumpEnd end,
                                            const ScriptAction& action) {
  switch (end) {
    case DumpEnd::kLineLost:
      return failedWait(channels, WaitResult::kLineLost, action, "");
    case DumpEnd::kStopped:
      return ScriptResult{ExitStatus::kDone, true};
    case DumpEnd::kSilent:
      return failedWait(channels, WaitResult::kTimedOut, action, "the rest of the listing");
    case DumpEnd::kComplete:
    case DumpEnd::kCancelled:
    case DumpEnd::kNotOpened:
    case DumpEnd::kNotWritten:
      break;
  }
  return std::nullopt;
}

/// With --verify, after a Load that ended well: waits for the board's prompt, then reads its
/// memory back and compares, bounded by the timeout as a dump is. A failed verify fails the
/// Load (status 5).
ScriptResult verifyAfterLoad(Session& session, Channels& channels, const ScriptAction& action,
                             double timeoutSeconds) {
  if (!session.loadImage) return {};
  VerifyCheck check(std::move(*session.loadImage));
  session.loadImage.reset();
  if (const ScriptResult waited =
          waitForPrompt(session, channels, action, deadlineAfter(timeoutSeconds));
      waited.stopped || waited.status != ExitStatus::kDone) {
    return waited;
  }
  setCapturePatience(session, timeoutSeconds);
  const VerifyOutcome outcome = verifyListing(session, channels, check);
  session.dump.setPatience(std::nullopt);
  if (const std::optional<ScriptResult> cut = captureCutShort(channels, outcome.end, action)) {
    return *cut;
  }
  if (outcome.result && outcome.result->status == VerifyStatus::kVerified) return {};
  return {ExitStatus::kLoadFailed, false};
}

/// The Load itself: starts it and keeps its pace until it ends.
ScriptResult uploadAction(Session& session, Channels& channels, const ScriptAction& action,
                          double timeoutSeconds) {
  startLoad(session, channels, action.text);
  if (channels.terminal.stopRequested()) return {ExitStatus::kDone, true};
  if (!session.upload.running()) return {ExitStatus::kLoadFailed, false};
  // An echo the board owes may be late (a line being programmed), but not later than --timeout.
  session.upload.setEchoPatience(timeoutDuration(timeoutSeconds));
  // The first byte goes out at once, as after the menu's Load; then every step keeps the pace.
  // A line that takes no byte for the whole timeout (a server that does not read, a board
  // that holds XOFF) ends the Load.
  session.upload.advance(Clock::now(), false, channels);
  bool forgotten = false;
  forgetPromptAtLastByte(session, channels, forgotten);
  if (channels.terminal.keyFd() >= 0) return loadAtTerminal(session, channels, action, forgotten);
  std::optional<TimePoint> stuckAt = deadlineAfter(timeoutSeconds);
  LoadProgress progress(channels.terminal, session.upload.fileSize(), Clock::now());
  while (session.upload.running()) {
    progress.update(session.upload.fileBytesRead(), Clock::now());
    if (channels.terminal.stopRequested()) {
      session.upload.cancel(channels);
      return {ExitStatus::kDone, true};
    }
    if (passed(stuckAt)) {
      session.upload.cancel(channels);
      return failedWait(channels, WaitResult::kTimedOut, action, "room on the line");
    }
    const TimePoint woken = awaitUpload(session, channels, stuckAt);
    if (!session.app.lineLost && channels.serial.wantsWrite()) channels.serial.flush();
    drainSerial(session, channels, woken);
    if (session.app.lineLost) break;
    // The clock is read again for the step: the next byte's time counts from this one's.
    session.upload.advance(Clock::now(), false, channels);
    forgetPromptAtLastByte(session, channels, forgotten);
    // Only a byte the line does not take is the line being stuck; an echo awaited has a
    // patience of its own in the upload.
    if (!session.upload.resendPending()) stuckAt = deadlineAfter(timeoutSeconds);
  }
  return uploadEnded(session, channels, action);
}

ScriptResult loadAction(Session& session, Channels& channels, const ScriptAction& action,
                        double timeoutSeconds) {
  session.app.verifyByScript = true;
  ScriptResult result = uploadAction(session, channels, action, timeoutSeconds);
  if (!result.stopped && result.status == ExitStatus::kDone) {
    result = verifyAfterLoad(session, channels, action, timeoutSeconds);
  }
  session.loadImage.reset();
  session.app.verifyByScript = false;
  return result;
}

ScriptResult dumpAction(Session& session, Channels& channels, const ScriptAction& action,
                        double timeoutSeconds) {
  setCapturePatience(session, timeoutSeconds);
  const DumpEnd end = dumpToFile(session, channels, action.text);
  session.dump.setPatience(std::nullopt);
  if (const std::optional<ScriptResult> cut = captureCutShort(channels, end, action)) return *cut;
  if (end == DumpEnd::kComplete || end == DumpEnd::kCancelled) return {};
  return {ExitStatus::kDumpFailed, false};
}

ScriptResult runAction(Session& session, Channels& channels, const ScriptAction& action,
                       double timeoutSeconds, ExpectWindow* window) {
  const std::optional<TimePoint> deadline = deadlineAfter(timeoutSeconds);
  switch (action.kind) {
    case ActionKind::kSend:
      return sendText(session, channels, action, deadline);
    case ActionKind::kExpect:
      return expectText(session, channels, action, deadline, window);
    case ActionKind::kLoad:
    case ActionKind::kDump:
      break;
  }
  if (const ScriptResult waited = waitForPrompt(session, channels, action, deadline);
      waited.stopped || waited.status != ExitStatus::kDone) {
    return waited;
  }
  channels.terminal.nameStepFile(action.text);
  return action.kind == ActionKind::kLoad ? loadAction(session, channels, action, timeoutSeconds)
                                          : dumpAction(session, channels, action, timeoutSeconds);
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

ScriptResult runActions(Session& session, Channels& channels,
                        const std::vector<ScriptAction>& actions, double timeoutSeconds,
                        ExpectWindow* window) {
  for (const ScriptAction& action : actions) {
    const ScriptResult result = runAction(session, channels, action, timeoutSeconds, window);
    if (result.stopped || channels.terminal.stopRequested()) return {result.status, true};
    if (result.status != ExitStatus::kDone) return result;
  }
  // What followed the end of a last dump, came during a compile, or was read ahead while the
  // output waited for room, is shown before the session ends.
  if (!session.receiver.held.empty() || session.receiver.readAhead.pending())
    drainSerial(session, channels, Clock::now());
  showReceived(session, channels, session.receiver.readAhead.takeBytes());
  return {};
}

}  // namespace mvex
