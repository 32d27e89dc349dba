#ifndef MVEX_APP_UPLOAD_H_
#define MVEX_APP_UPLOAD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/echo_check.h"
#include "app/options.h"
#include "io/event_wait.h"

namespace mvex {

struct Channels;

/// How an upload ended, or that it still runs.
enum class UploadEnd {
  kRunning,     ///< bytes are still to go (or echoes to come)
  kNone,        ///< no upload was started
  kDone,        ///< every byte went out (with echo pacing: and its echo came)
  kCancelled,   ///< Esc, or a stop of the session
  kLineLost,    ///< the line went away during it
  kUnexpected,  ///< the board sent a byte other than the echo due
  kNoEcho,      ///< an echo the board owed did not come within the echo patience
  kReadError,   ///< the file could not be read to its end
};

/// One upload of the file open on channel 2: its pace, the byte the line has not taken yet, the
/// echo check of the bytes sent, when the next step is due, and how many bytes went out. A step
/// reads one byte: CR dropped (the step sends nothing), LF sent as CR. It reads no clock: every
/// call that depends on the time is given it.
///
/// With echo pacing, a byte goes out only while fewer than the window's bytes await their echo,
/// and every byte received is checked in order against them (EchoCheck): any other byte stops
/// the upload. A board that has not echoed the first byte within the echo timeout gets the rest
/// at the delay, said once. Once the board has echoed, a late echo is waited for: one line says
/// so once an echo is later than the echo timeout, and with an echo patience (a scripted Load)
/// an echo later than that stops the upload. The upload is done when the last byte's echo came.
class Upload {
 public:
  /// Starts sending the file just opened on channel 2, `delayMs` milliseconds a byte (-1: a byte
  /// a key; below -1: as fast as the line takes them) or by the board's echo as `pace` says.
  /// `fileName` is the name a read error is reported with. The first advance sends at once.
  void start(int32_t delayMs, const UploadPace& pace, int64_t fileSize = 0,
             std::string fileName = {});

  /// How long an echo may be late, once the board has echoed, before the upload stops; nothing
  /// (the default, and after start): for ever, Esc cancels it.
  void setEchoPatience(std::optional<Clock::duration> patience) { echoPatience_ = patience; }

  /// True from start until the upload ends.
  bool running() const { return end_ == UploadEnd::kRunning; }
  /// How the last upload ended (kRunning while it runs).
  UploadEnd end() const { return end_; }
  /// True when the last upload ended in a failure of the Load itself (the board's echo, the
  /// file): a scripted Load then ends with its own status.
  bool failed() const;
  /// Upload bytes the line took since the upload began.
  int64_t sent() const { return sent_; }
  /// Bytes of the file read so far (CR included), and the file's size when it was started.
  int64_t fileBytesRead() const { return read_; }
  int64_t fileSize() const { return fileSize_; }

  /// Everything the upload does at `now`: an echo overdue is dealt with (the fallback to the
  /// delay, the line that says it is late, the stop after the echo patience), then, when a step
  /// is due, the next bytes go out and the step after it is scheduled. `keyTyped`: a key was
  /// typed in this pass (with a delay of -1, every key is a step). A byte waiting for room on
  /// the line is tried again at every call.
  void advance(TimePoint now, bool keyTyped, Channels& channels);

  /// The clock time the upload next has something to do (a step, or an echo overdue); nothing
  /// while a key, room on the line or the board's echo (with no time limit) is what it waits for.
  std::optional<TimePoint> dueAt() const;
  /// True while a byte the line did not take waits to be sent again.
  bool resendPending() const { return resendPending_; }
  /// True once the file's last byte went out (its echo may still be awaited).
  bool lastByteWent(const Channels& channels) const;
  /// True when the byte the line did not take waits for room on the line rather than a time.
  bool waitsForRoom() const;

  /// Bytes received from the board: with echo pacing each is checked in order against the
  /// bytes awaiting their echo; the first that is not the echo due stops the upload with one
  /// line. What follows the last byte's echo is the board's answer and is not checked.
  void takeEcho(std::string_view block, Channels& channels);

  /// Esc: says so, closes the file and sends three CR bytes so the board resets its line.
  void cancel(Channels& channels);
  /// The session is stopping: closes the file, sends nothing more.
  void stop(Channels& channels);
  /// The line went away: closes the file and says after how many bytes.
  void stopOnLostLine(Channels& channels);

 private:
  void checkEchoTime(TimePoint now, Channels& channels);
  bool dueNow(TimePoint now, bool keyTyped) const;
  void step(TimePoint now, Channels& channels);
  void stepOnce(TimePoint now, Channels& channels);
  void endOfFile(Channels& channels);
  void scheduleNext(TimePoint now, bool keysCanArrive);
  void finish(Channels& channels, UploadEnd end);
  bool windowFull() const;
  void sendByte(TimePoint now, Channels& channels);
  void followVerdict(int64_t echoedBefore, Channels& channels);
  void fallBackToDelay(TimePoint now, Channels& channels);
  std::optional<TimePoint> echoDueAt() const;

  UploadEnd end_ = UploadEnd::kNone;
  int32_t delayMs_ = 20;
  UploadPace pace_;
  std::string fileName_;
  bool echoPaced_ = false;  // echo pacing, until it falls back to the delay
  bool firstStep_ = false;  // the first advance after start steps at once
  char byte_ = 0;           // the byte being sent
  bool resendPending_ = false;
  bool fileEnded_ = false;  // with echo pacing: every byte went, the last echoes are awaited
  std::optional<TimePoint> nextStepAt_;
  std::optional<TimePoint> lastStepAt_;
  EchoCheck echoes_;
  // When the oldest echo awaited began to be awaited (its byte went, or the echo before it
  // came); nothing while no echo is awaited. An echo that comes asks for a new start at the
  // next advance, which knows the time.
  std::optional<TimePoint> echoAwaitedSince_;
  bool echoCame_ = false;
  bool lateSaid_ = false;
  std::optional<Clock::duration> echoPatience_;
  int64_t sent_ = 0;
  int64_t read_ = 0;
  int64_t fileSize_ = 0;
};

}  // namespace mvex

#endif  // MVEX_APP_UPLOAD_H_
