#ifndef MVEX_APP_UPLOAD_H_
#define MVEX_APP_UPLOAD_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "app/options.h"
#include "io/event_wait.h"

namespace mvex {

struct Channels;

/// How an upload ended, or that it still runs.
enum class UploadEnd {
  kRunning,    ///< bytes are still to go (or echoes to come)
  kNone,       ///< no upload was started
  kDone,       ///< every byte went out (with echo pacing: and its echo came)
  kCancelled,  ///< Esc, or a stop of the session
  kLineLost,   ///< the line went away during it
  kWrongEcho,  ///< the board echoed a byte other than the one sent
};

/// One upload of the file open on channel 2: its pace, the byte the line has not taken yet, the
/// bytes whose echo is awaited, when the next step is due, and how many bytes went out. A step
/// reads one byte: CR dropped (the step sends nothing), LF sent as CR.
class Upload {
 public:
  /// Starts sending the file just opened on channel 2, `delayMs` milliseconds a byte (-1: a byte
  /// a key; below -1: as fast as the line takes them) or by the board's echo as `pace` says.
  void start(int32_t delayMs, const UploadPace& pace, int64_t fileSize = 0);

  /// True from start until the upload ends.
  bool running() const { return end_ == UploadEnd::kRunning; }
  /// How the last upload ended (kRunning while it runs).
  UploadEnd end() const { return end_; }
  /// Upload bytes the line took since the upload began.
  int64_t sent() const { return sent_; }
  /// Bytes of the file read so far (CR included), and the file's size when it was started.
  int64_t fileBytesRead() const { return read_; }
  int64_t fileSize() const { return fileSize_; }

  /// One step: closes the file at its end, or sends its next byte (or the one the line did not
  /// take). With echo pacing a byte goes out only while fewer than the window's bytes await
  /// their echo; an echo that does not come in time sends the rest at the delay, said once.
  void uploadStep(Channels& channels);
  /// After a step: when the next one is due (see dueAt).
  void scheduleNext(bool keysCanArrive);
  /// True when a step should run in this pass; `keyCame`: a key was typed (a delay of -1). A
  /// byte waiting for room on the line is tried again in every pass.
  bool due(bool keyCame) const;
  /// The clock time the next step is due; nothing while a key, room on the line or the board's
  /// echo is what it waits for (an echo's time limit aside).
  std::optional<TimePoint> dueAt() const;
  /// True while a byte the line did not take waits to be sent again.
  bool resendPending() const { return resendPending_; }
  /// True once the file's last byte went out (its echo may still be awaited).
  bool lastByteWent(const Channels& channels) const;
  /// True when the byte the line did not take waits for room on the line rather than a time.
  bool waitsForRoom() const;

  /// Bytes received from the board: with echo pacing each is compared with the byte it echoes;
  /// the first difference stops the upload with one line. A LF right after the echo of a CR is
  /// not an echo.
  void takeEcho(std::string_view block, Channels& channels);

  /// Esc: says so, closes the file and sends three CR bytes so the board resets its line.
  void cancel(Channels& channels);
  /// The session is stopping: closes the file, sends nothing more.
  void stop(Channels& channels);
  /// The line went away: closes the file and says after how many bytes.
  void stopOnLostLine(Channels& channels);

 private:
  void stepOnce(Channels& channels);
  void finish(Channels& channels, UploadEnd end);
  bool windowFull() const;
  void sendByte(Channels& channels);
  void fallBackToDelay(Channels& channels);

  UploadEnd end_ = UploadEnd::kNone;
  int32_t delayMs_ = 20;
  UploadPace pace_;
  bool echoPaced_ = false;  // echo pacing, until it falls back to the delay
  char byte_ = 0;           // the byte being sent
  bool resendPending_ = false;
  bool fileEnded_ = false;  // with echo pacing: every byte went, the last echoes are awaited
  std::optional<TimePoint> nextStepAt_;
  std::optional<TimePoint> lastStepAt_;
  std::deque<char> awaited_;  // bytes sent whose echo has not come, oldest first
  std::optional<TimePoint> echoDeadline_;
  bool afterCrEcho_ = false;
  int64_t sent_ = 0;
  int64_t read_ = 0;
  int64_t fileSize_ = 0;
};

}  // namespace mvex

#endif  // MVEX_APP_UPLOAD_H_
