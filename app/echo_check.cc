#include "app/echo_check.h"

#include <cstdio>
#include <utility>

namespace mvex {

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;

}  // namespace

void EchoCheck::sent(char byte) {
  awaited_.push_back(byte);
  if (!early_.empty()) (void)take(std::exchange(early_, std::string()));
}

void EchoCheck::lastSent() {
  lastSent_ = true;
  // With nothing awaited, what came early followed the last echo: the board's answer.
  if (awaited_.empty()) early_.clear();
}

EchoVerdict EchoCheck::take(std::string_view received) {
  for (size_t i = 0; i < received.size(); ++i) {
    const char byte = received[i];
    if (verdict() != EchoVerdict::kAwaiting) break;
    if (std::exchange(afterCr_, false) && byte == kLf) continue;
    if (awaited_.empty()) {
      // Compared once the next byte is sent, so that the verdict does not depend on whether
      // this came before or after that byte went out.
      early_.append(received.substr(i));
      break;
    }
    if (byte != awaited_.front()) {
      surprise_ = EchoSurprise{nextEchoNumber(), byte, awaited_.front()};
      break;
    }
    awaited_.pop_front();
    ++echoed_;
    afterCr_ = byte == kCr;
  }
  return verdict();
}

EchoVerdict EchoCheck::verdict() const {
  if (surprise_) return EchoVerdict::kUnexpected;
  if (lastSent_ && awaited_.empty()) return EchoVerdict::kAllEchoed;
  return EchoVerdict::kAwaiting;
}

std::string shownByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  if (value >= 0x20 && value < 0x7F) return std::string("\"") + byte + "\"";
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string surpriseLine(const EchoSurprise& surprise) {
  return "Upload stopped at byte " + std::to_string(surprise.byteNumber) + ": the board sent " +
         shownByte(surprise.received) + " where the echo of " + shownByte(surprise.expected) +
         " was due.";
}

}  // namespace mvex
