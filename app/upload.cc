#include "app/upload.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "app/channels.h"
#include "io/error_number.h"
#include "io/text.h"

namespace mvex {

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
// Longer than any echo could take; keeps a huge --echo-timeout from overflowing the clock.
constexpr double kLongestEchoWaitSeconds = 1e6;

Clock::duration echoWait(const UploadPace& pace) {
  const double seconds = std::min(pace.echoTimeoutSeconds, kLongestEchoWaitSeconds);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

void Upload::start(int32_t delayMs, const UploadPace& pace, int64_t fileSize,
                   std::string fileName) {
  *this = Upload();
  fileSize_ = fileSize;
  fileName_ = std::move(fileName);
  end_ = UploadEnd::kRunning;
  delayMs_ = delayMs;
  pace_ = pace;
  echoPaced_ = pace.echo;
  firstStep_ = true;
}

bool Upload::failed() const {
  return end_ == UploadEnd::kUnexpected || end_ == UploadEnd::kNoEcho ||
         end_ == UploadEnd::kReadError;
}

bool Upload::windowFull() const {
  return echoPaced_ && echoes_.awaiting() >= static_cast<size_t>(pace_.window);
}

void Upload::advance(TimePoint now, bool keyTyped, Channels& channels) {
  if (!running()) return;
  checkEchoTime(now, channels);
  if (!dueNow(now, keyTyped)) return;
  firstStep_ = false;
  step(now, channels);
  scheduleNext(now, channels.terminal.keyFd() >= 0);
}

bool Upload::dueNow(TimePoint now, bool keyTyped) const {
  if (!running()) return false;
  // The pass was woken by room on the line (or something else): the byte is tried again.
  if (firstStep_ || waitsForRoom()) return true;
  if (echoPaced_) return !fileEnded_ && !windowFull();
  if (nextStepAt_) return now >= *nextStepAt_;
  return keyTyped;  // a delay of -1: every key is a step
}

void Upload::checkEchoTime(TimePoint now, Channels& channels) {
  if (!running() || !echoPaced_) return;
  if (std::exchange(echoCame_, false)) {
    echoAwaitedSince_.reset();
    if (echoes_.awaiting() > 0) echoAwaitedSince_ = now;
  }
  if (!echoAwaitedSince_) return;
  const TimePoint late = *echoAwaitedSince_ + echoWait(pace_);
  // A board that never echoed is one that does not echo: the rest goes at the delay. One
  // that did echo is only slow (programming a line may take seconds): its echo is awaited.
  if (echoes_.echoed() == 0) {
    if (now >= late) fallBackToDelay(now, channels);
    return;
  }
  const std::string number = std::to_string(echoes_.nextEchoNumber());
  if (!lateSaid_ && now >= late) {
    lateSaid_ = true;
    printOwnLine(channels.terminal, "Waiting for the board's echo of byte " + number + "...");
  }
  if (echoPatience_ && now >= *echoAwaitedSince_ + *echoPatience_) {
    finish(channels, UploadEnd::kNoEcho);
    printOwnLine(channels.terminal,
                 "Upload stopped: no echo of byte " + number + " from the board.");
  }
}

std::optional<TimePoint> Upload::echoDueAt() const {
  if (!echoPaced_ || !echoAwaitedSince_) return std::nullopt;
  const TimePoint late = *echoAwaitedSince_ + echoWait(pace_);
  if (echoes_.echoed() == 0) return late;
  std::optional<TimePoint> due;
  if (!lateSaid_) due = late;
  if (echoPatience_) due = earliest(due, *echoAwaitedSince_ + *echoPatience_);
  return due;
}

void Upload::step(TimePoint now, Channels& channels) {
  // With echo pacing a step fills the window: the pace is the echo's, not the pass's.
  do {
    stepOnce(now, channels);
  } while (running() && echoPaced_ && !resendPending_ && !fileEnded_ && !windowFull());
}

void Upload::stepOnce(TimePoint now, Channels& channels) {
  if (!running()) return;
  if (echoPaced_ && (fileEnded_ || windowFull())) return;  // an echo is what comes next
  lastStepAt_ = now;
  if (!resendPending_) {
    if (channels.file.atEnd()) return endOfFile(channels);
    char byte = 0;
    int count = 0;
    (void)channels.file.readByte(byte, count);
    read_ += count;
    // A file that shrank since it was opened, or that gave a read error, delivers no byte:
    // nothing is sent for it.
    if (count == 0) {
      if (channels.file.atEnd()) endOfFile(channels);
      return;
    }
    if (byte == kCr) return;
    byte_ = byte == kLf ? kCr : byte;
  }
  sendByte(now, channels);
  // With echo pacing the end is known with the last byte, so that the board's answer after
  // its echo, even in the same read, is never taken for an echo.
  if (running() && echoPaced_ && !resendPending_ && channels.file.atEnd()) endOfFile(channels);
}

void Upload::endOfFile(Channels& channels) {
  const int error = channels.file.readError();
  (void)channels.file.closeFile();  // opened for reading only; nothing to lose
  if (error != 0) {
    finish(channels, UploadEnd::kReadError);
    printOwnLine(channels.terminal,
                 fileName_ + ": read error (" + std::string(std::strerror(error)) + ").");
    return;
  }
  fileEnded_ = true;
  if (!echoPaced_) {
    end_ = UploadEnd::kDone;
    return;
  }
  echoes_.lastSent();
  if (echoes_.verdict() == EchoVerdict::kAllEchoed) finish(channels, UploadEnd::kDone);
}

void Upload::sendByte(TimePoint now, Channels& channels) {
  resendPending_ = channels.serial.writeText(std::string(1, byte_)) == ErrorNumber::kInputOutput;
  if (resendPending_) return;
  lastStepAt_ = now;
  ++sent_;
  if (!echoPaced_) return;
  if (echoes_.awaiting() == 0) echoAwaitedSince_ = now;
  // Bytes the board sent while no echo was awaited are compared with this one now.
  const int64_t echoedBefore = echoes_.echoed();
  echoes_.sent(byte_);
  followVerdict(echoedBefore, channels);
}

void Upload::followVerdict(int64_t echoedBefore, Channels& channels) {
  if (echoes_.echoed() != echoedBefore) echoCame_ = true;
  switch (echoes_.verdict()) {
    case EchoVerdict::kUnexpected:
      finish(channels, UploadEnd::kUnexpected);
      printOwnLine(channels.terminal, surpriseLine(*echoes_.surprise()));
      return;
    case EchoVerdict::kAllEchoed:
      finish(channels, UploadEnd::kDone);
      return;
    case EchoVerdict::kAwaiting:
      return;
  }
}

void Upload::fallBackToDelay(TimePoint now, Channels& channels) {
  echoPaced_ = false;
  echoes_ = EchoCheck();
  echoAwaitedSince_.reset();
  nextStepAt_ = now;  // the next byte goes at once, the ones after it at the delay
  const std::string pace =
      delayMs_ >= 0 ? "at " + std::to_string(delayMs_) + " ms a byte" : "unpaced";
  printOwnLine(channels.terminal, "No echo from the board; the Load goes on " + pace + ".");
  if (fileEnded_) end_ = UploadEnd::kDone;
}

void Upload::scheduleNext(TimePoint now, bool keysCanArrive) {
  if (!running()) {
    nextStepAt_.reset();
    return;
  }
  if (echoPaced_) {
    nextStepAt_.reset();  // dueAt follows the echoes
  } else if (delayMs_ == -1 && keysCanArrive) {
    nextStepAt_.reset();  // every key is a step
  } else if (delayMs_ < 0) {
    nextStepAt_ = now;  // not paced: as fast as the line takes the bytes
  } else {
    // One delay after the last byte went out (or the last step ran), never sooner, so that no
    // two bytes are closer than the delay even when a pass ran late.
    nextStepAt_ = lastStepAt_.value_or(now) + std::chrono::milliseconds(delayMs_);
  }
}

std::optional<TimePoint> Upload::dueAt() const {
  if (!running() || waitsForRoom()) return std::nullopt;
  // A time long past stands for "at once".
  if (firstStep_) return TimePoint{};
  if (!echoPaced_) return nextStepAt_;
  if (!fileEnded_ && !windowFull()) return TimePoint{};
  return echoDueAt();
}

bool Upload::lastByteWent(const Channels& channels) const {
  return running() && !resendPending_ && (fileEnded_ || channels.file.atEnd());
}

bool Upload::waitsForRoom() const {
  return running() && resendPending_ && (echoPaced_ || delayMs_ < -1);
}

void Upload::takeEcho(std::string_view block, Channels& channels) {
  if (!running() || !echoPaced_ || block.empty()) return;
  const int64_t echoedBefore = echoes_.echoed();
  (void)echoes_.take(block);
  followVerdict(echoedBefore, channels);
}

void Upload::finish(Channels& channels, UploadEnd end) {
  if (channels.file.isOpen()) (void)channels.file.closeFile();  // read only; nothing to lose
  end_ = end;
  resendPending_ = false;
  firstStep_ = false;
  nextStepAt_.reset();
  echoAwaitedSince_.reset();
}

void Upload::cancel(Channels& channels) {
  channels.terminal.newLine();
  channels.terminal.print("Cancelling upload.");
  channels.terminal.newLine();
  finish(channels, UploadEnd::kCancelled);
  const std::string cr(1, kCr);
  for (int i = 0; i < 3; ++i) (void)channels.serial.writeText(cr);  // the board resets its line
}

void Upload::stop(Channels& channels) { finish(channels, UploadEnd::kCancelled); }

void Upload::stopOnLostLine(Channels& channels) {
  if (!running()) return;
  finish(channels, UploadEnd::kLineLost);
  printOwnLine(channels.terminal,
               "Upload stopped: the line was lost after " + std::to_string(sent_) + " bytes.");
}

}  // namespace mvex
