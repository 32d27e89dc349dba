#include "tools/board/board_loader.h"

#include <algorithm>
#include <utility>

namespace mvex {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr char kXoff = 0x13;
constexpr char kXon = 0x11;

}  // namespace

BoardLoader::TimePoint BoardLoader::takeTime(const Queued& queued) const {
  return std::max(loaderFreeAt_, queued.at);
}

void BoardLoader::arrive(std::uint8_t byte, TimePoint at) {
  advance(at);
  if (++arrived_ == timing_.loseByteAt) return;  // lost in the queue, as told
  if (received_.size() >= timing_.queueSize) {
    ++lost_;  // an overrun: the receiver has nowhere to put it
    return;
  }
  received_.push_back({byte, at});
  // Three quarters full: stop the other side while there is still room for what is on the way.
  if (timing_.xonXoff && !held_ && received_.size() >= timing_.queueSize * 3 / 4) {
    held_ = true;
    flowBytes_ += kXoff;
  }
}

void BoardLoader::advance(TimePoint now) {
  while (!received_.empty()) {
    const TimePoint take = takeTime(received_.front());
    if (take > now) break;
    const std::uint8_t byte = received_.front().byte;
    received_.pop_front();
    const auto cost = byte == kCr ? timing_.perLine : timing_.perByte;
    std::string answer;
    logic_.receiveByte(byte, answer);
    answer = withEcho(byte, std::move(answer));
    // A line end is echoed once its line is programmed; any other byte as it is taken.
    if (!answer.empty()) send(answer, byte == kCr ? take + cost : take);
    loaderFreeAt_ = take + cost;
    if (held_ && received_.size() <= timing_.queueSize / 4) {
      held_ = false;
      releasedAt_ = take;
      flowBytes_ += kXon;
    }
  }
}

std::string BoardLoader::withEcho(std::uint8_t byte, std::string answer) {
  ++taken_;
  // The board's answer begins with the echo of the byte (CR LF for a CR) unless it is the reset
  // switch or the dump's own answer.
  const std::size_t echoLength = byte == kCr ? 2 : 1;
  if (answer.empty() || static_cast<std::uint8_t>(answer[0]) != byte) return answer;
  if (!timing_.echo) return answer.substr(echoLength);
  if (taken_ == timing_.wrongEchoAt) answer[0] = static_cast<char>(answer[0] ^ 0x20);
  const std::string echo = answer.substr(0, echoLength);
  if (taken_ == timing_.warnAt) answer.insert(echoLength, kWarningLine);
  if (taken_ == timing_.doubleEchoAt) answer.insert(0, echo);
  return answer;
}

void BoardLoader::send(const std::string& bytes, TimePoint at) {
  if (bytes.empty()) return;
  outgoing_.push_back({bytes, at});
}

std::string BoardLoader::takeOutput(TimePoint now) {
  std::string out = std::move(flowBytes_);
  flowBytes_.clear();
  while (!outgoing_.empty()) {
    Outgoing& front = outgoing_.front();
    // A byte has gone once its last bit has: one line time after it started.
    const TimePoint start = std::max(front.readyAt, sendFreeAt_);
    if (start + byteTime_ > now) break;
    std::size_t count = front.bytes.size();
    if (byteTime_.count() > 0) {
      count = std::min<std::size_t>(count, static_cast<std::size_t>((now - start) / byteTime_));
    }
    out.append(front.bytes, 0, count);
    sendFreeAt_ = start + byteTime_ * static_cast<long>(count);
    if (count == front.bytes.size()) {
      outgoing_.pop_front();
    } else {
      front.bytes.erase(0, count);
      front.readyAt = sendFreeAt_;
    }
  }
  return out;
}

std::optional<BoardLoader::TimePoint> BoardLoader::nextEvent() const {
  std::optional<TimePoint> next;
  if (!flowBytes_.empty()) next = TimePoint{};
  if (!received_.empty()) {
    const TimePoint take = takeTime(received_.front());
    next = next ? std::min(*next, take) : take;
  }
  if (!outgoing_.empty()) {
    const TimePoint sent = std::max(outgoing_.front().readyAt, sendFreeAt_) + byteTime_;
    next = next ? std::min(*next, sent) : sent;
  }
  return next;
}

void BoardLoader::clear() {
  received_.clear();
  outgoing_.clear();
  flowBytes_.clear();
  held_ = false;
}

}  // namespace mvex
