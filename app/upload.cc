#include "app/upload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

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

// A byte as the wrong-echo line shows it: a printable one in quotes, any other as 0xHH.
std::string shownByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  if (value >= 0x20 && value < 0x7F) return std::string("\"") + byte + "\"";
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

void Upload::start(int32_t delayMs, const UploadPace& pace, int64_t fileSize) {
  *this = Upload();
  fileSize_ = fileSize;
  end_ = UploadEnd::kRunning;
  delayMs_ = delayMs;
  pace_ = pace;
  echoPaced_ = pace.echo;
}

bool Upload::windowFull() const {
  return echoPaced_ && awaited_.size() >= static_cast<size_t>(pace_.window);
}

void Upload::uploadStep(Channels& channels) {
  // With echo pacing a step fills the window: the pace is the echo's, not the pass's.
  do {
    stepOnce(channels);
  } while (running() && echoPaced_ && !resendPending_ && !fileEnded_ && !windowFull());
}

void Upload::stepOnce(Channels& channels) {
  if (!running()) return;
  const TimePoint now = Clock::now();
  if (echoPaced_ && echoDeadline_ && now >= *echoDeadline_) fallBackToDelay(channels);
  if (echoPaced_ && (fileEnded_ || windowFull())) return;  // an echo is what comes next
  lastStepAt_ = now;
  if (!resendPending_) {
    if (channels.file.atEnd()) {
      (void)channels.file.closeFile();  // opened for reading only; nothing to lose
      fileEnded_ = true;
      if (!echoPaced_ || awaited_.empty()) end_ = UploadEnd::kDone;
      return;
    }
    char byte = 0;
    int count = 0;
    (void)channels.file.readByte(byte, count);
    // A file that shrank since it was opened delivers no byte: nothing is sent for it.
    read_ += count;
    if (count == 0 || byte == kCr) return;
    byte_ = byte == kLf ? kCr : byte;
  }
  sendByte(channels);
}

void Upload::sendByte(Channels& channels) {
  resendPending_ = channels.serial.writeText(std::string(1, byte_)) == ErrorNumber::kInputOutput;
  if (resendPending_) return;
  const TimePoint now = Clock::now();
  lastStepAt_ = now;
  ++sent_;
  if (!echoPaced_) return;
  if (awaited_.empty()) echoDeadline_ = now + echoWait(pace_);
  awaited_.push_back(byte_);
}

void Upload::fallBackToDelay(Channels& channels) {
  echoPaced_ = false;
  awaited_.clear();
  echoDeadline_.reset();
  nextStepAt_.reset();
  const std::string pace =
      delayMs_ >= 0 ? "at " + std::to_string(delayMs_) + " ms a byte" : "unpaced";
  printOwnLine(channels.terminal, "No echo from the board; the Load goes on " + pace + ".");
  if (fileEnded_) end_ = UploadEnd::kDone;
}

void Upload::scheduleNext(bool keysCanArrive) {
  if (!running()) {
    nextStepAt_.reset();
    return;
  }
  const TimePoint now = Clock::now();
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
  if (!echoPaced_) return nextStepAt_;
  if (!fileEnded_ && !windowFull()) return Clock::now();
  return echoDeadline_;
}

bool Upload::due(bool keyCame) const {
  if (!running()) return false;
  // The pass was woken by room on the line (or something else): the byte is tried again.
  if (waitsForRoom()) return true;
  if (echoPaced_ || nextStepAt_) {
    const std::optional<TimePoint> at = dueAt();
    return at && Clock::now() >= *at;
  }
  return keyCame;  // a delay of -1: every key is a step
}

bool Upload::lastByteWent(const Channels& channels) const {
  return running() && !resendPending_ && (fileEnded_ || channels.file.atEnd());
}

bool Upload::waitsForRoom() const {
  return running() && resendPending_ && (echoPaced_ || delayMs_ < -1);
}

void Upload::takeEcho(std::string_view block, Channels& channels) {
  for (const char byte : block) {
    if (!running() || !echoPaced_) return;
    if (std::exchange(afterCrEcho_, false) && byte == kLf) continue;
    if (awaited_.empty()) continue;  // the board's own words, not an echo
    const char expected = awaited_.front();
    if (byte != expected) {
      const int64_t number = sent_ - static_cast<int64_t>(awaited_.size()) + 1;
      (void)channels.file.closeFile();  // opened for reading only; nothing to lose
      printOwnLine(channels.terminal, "Upload stopped: the board echoed " + shownByte(byte) +
                                          " for " + shownByte(expected) + " at byte " +
                                          std::to_string(number) + ".");
      end_ = UploadEnd::kWrongEcho;
      return;
    }
    awaited_.pop_front();
    afterCrEcho_ = byte == kCr;
    echoDeadline_.reset();
    if (!awaited_.empty()) echoDeadline_ = Clock::now() + echoWait(pace_);
    if (fileEnded_ && awaited_.empty()) end_ = UploadEnd::kDone;
  }
}

void Upload::finish(Channels& channels, UploadEnd end) {
  (void)channels.file.closeFile();  // opened for reading only; nothing to lose
  end_ = end;
  resendPending_ = false;
  nextStepAt_.reset();
  awaited_.clear();
  echoDeadline_.reset();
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
