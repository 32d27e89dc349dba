/*
 * Turns the text of a Load's file into an address-to-byte image and compares it with the board's
 * dump listing. readLoadImage splits the text at LF, drops every CR, skips lines that are exactly
 * "END", and hands each other line to readImageLine; it stops at the first line that fails, with a
 * reason naming that line's 1-based number. VerifyCheck reads the listing one byte at a time
 * through a state machine whose state lasts across take calls, so a block may end anywhere in a
 * line, and records each listed byte in a 64 KiB table. finish walks the image in ascending
 * address order, so the first mismatch it reports is the lowest one.
 */
#include "app/verify_check.h"

#include <cstdio>
#include <utility>

namespace mvex {

namespace {

constexpr uint32_t kMemorySize = 0x10000;
constexpr char kLineForm[] = "\"AAAA: BB BB ...\"";

// Either case is accepted; -1 for any other character, which every caller treats as the line
// leaving its form.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Upper-case and zero-padded; callers ask for 2 or 4 digits, which fit the buffer with its
// terminator.
std::string hexText(uint32_t value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Reads one line of the file (no line end) into `image`; false when it is not an upload line.
// `pastEnd` is set for an upload line that runs past the end of memory.
bool readImageLine(std::string_view line, LoadImage& image, bool& pastEnd) {
  size_t pos = line.find_first_not_of(" \t");
  // The colon must come right after the four characters that follow the blanks, so "  12AB: 41"
  // passes this test and "12AB 41" does not.
  if (pos == std::string_view::npos || line.size() < pos + 5 || line[pos + 4] != ':') return false;
  uint32_t address = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    const int digit = hexValue(line[i]);
    if (digit < 0) return false;
    address = address * 16 + static_cast<uint32_t>(digit);
  }
  pos += 5;
  std::vector<uint8_t> bytes;
  for (;;) {
    const size_t start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    // Each byte follows at least one space, as the board reads it.
    if (start == pos || start + 2 > line.size()) return false;
    const int high = hexValue(line[start]);
    const int low = hexValue(line[start + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    pos = start + 2;
  }
  // Example: address FFFF with two bytes gives 65535 + 2 > 65536, so the line is reported as
  // running past FFFF rather than as malformed. A line with an address and no bytes passes and
  // writes nothing.
  if (address + bytes.size() > kMemorySize) {
    pastEnd = true;
    return false;
  }
  // A later line that gives the same address overwrites the earlier byte.
  for (size_t i = 0; i < bytes.size(); ++i) image.bytes[address + i] = bytes[i];
  return true;
}

}  // namespace

LoadImageRead readLoadImage(std::string_view fileText) {
  LoadImage image;
  size_t number = 0;
  std::string line;
  size_t pos = 0;
  while (pos < fileText.size()) {
    size_t end = fileText.find('\n', pos);
    // A last line without LF still counts, but a final LF does not start an empty line, because
    // pos then passes the size and the loop ends.
    if (end == std::string_view::npos) end = fileText.size();
    line.clear();
    for (const char byte : fileText.substr(pos, end - pos)) {
      if (byte != '\r') line += byte;  // the upload never sends a CR of the file
    }
    pos = end + 1;
    ++number;
    // Only an exact "END" is skipped; with leading blanks it is read as an upload line and fails,
    // as an empty line does.
    if (line == "END") continue;
    bool pastEnd = false;
    if (!readImageLine(line, image, pastEnd)) {
      const std::string at = "line " + std::to_string(number);
      return {std::nullopt,
              pastEnd ? at + " runs past address FFFF" : at + " is not " + std::string(kLineForm)};
    }
  }
  if (image.bytes.empty()) return {std::nullopt, "it holds no byte"};
  return {std::move(image), {}};
}

std::string unverifiableLine(std::string_view fileName, std::string_view reason) {
  return std::string(fileName) + " cannot be verified: " + std::string(reason) + ".";
}

// -1 marks every address the listing has not given; it never equals a uint8_t, so finish counts
// such addresses as differing.
VerifyCheck::VerifyCheck(LoadImage sent) : sent_(std::move(sent)), listed_(kMemorySize, -1) {}

void VerifyCheck::take(std::string_view listing) {
  for (const char byte : listing) takeByte(byte);
}

void VerifyCheck::takeByte(char byte) {
  // A line end resets the parse from any state, kSkip included, so one malformed line never spoils
  // the next.
  if (byte == '\r' || byte == '\n') {
    state_ = State::kAddress;
    digits_ = 0;
    address_ = 0;
    return;
  }
  const int digit = hexValue(byte);
  switch (state_) {
    case State::kAddress:
      if (digit < 0) return skipLine();
      address_ = address_ * 16 + static_cast<uint32_t>(digit);
      if (++digits_ == 4) state_ = State::kColon;
      return;
    case State::kColon:
      if (byte != ':') return skipLine();
      state_ = State::kSpace;
      return;
    case State::kSpace:
      if (byte != ' ') return skipLine();
      state_ = State::kHigh;
      return;
    case State::kHigh:
      if (byte == ' ') return;  // more than one space between bytes
      if (digit < 0) return skipLine();
      high_ = digit;
      state_ = State::kLow;
      return;
    case State::kLow:
      if (digit < 0) return skipLine();
      // Bytes listed past FFFF are dropped while address_ keeps counting; an address listed twice
      // keeps the later byte.
      if (address_ < kMemorySize) listed_[address_] = static_cast<int16_t>(high_ * 16 + digit);
      ++address_;
      // A space is required after each byte, so "0100: 4142" stops at the second 4 and keeps only
      // 41.
      state_ = State::kSpace;
      return;
    case State::kSkip:
      return;
  }
}

VerifyResult VerifyCheck::finish() const {
  std::optional<uint32_t> first;
  size_t differing = 0;
  for (const auto& [address, byte] : sent_.bytes) {
    // Example: the file gives 0100: 41 and the listing "0100: 42" sets listed_[0x100] to 0x42, so
    // the result reads "Verify failed at 0100: the board holds 42, the file 41 (1 bytes differ).".
    if (listed_[address] == byte) continue;
    if (!first) first = address;
    ++differing;
  }
  if (!first) {
    // readLoadImage never yields an empty image, but a VerifyCheck built directly from one ends
    // here.
    if (sent_.bytes.empty()) return {VerifyStatus::kVerified, "Verified 0 bytes."};
    return {VerifyStatus::kVerified, "Verified " + std::to_string(sent_.bytes.size()) +
                                         " bytes at " + hexText(sent_.bytes.begin()->first, 4) +
                                         "-" + hexText(sent_.bytes.rbegin()->first, 4) + "."};
  }
  const int16_t held = listed_[*first];
  const std::string board = held < 0 ? "the board's listing has no byte there"
                                     : "the board holds " + hexText(static_cast<uint32_t>(held), 2);
  return {VerifyStatus::kFailed, "Verify failed at " + hexText(*first, 4) + ": " + board +
                                     ", the file " + hexText(sent_.bytes.at(*first), 2) + " (" +
                                     std::to_string(differing) + " bytes differ)."};
}

}  // namespace mvex
