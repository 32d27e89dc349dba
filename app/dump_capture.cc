#include "app/dump_capture.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace mvex {

namespace {

constexpr int32_t kDroppedBytes = 3;
constexpr int32_t kCountLimit = std::numeric_limits<int32_t>::max();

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
  if (dumpCount == kCountLimit) return DumpAction::kAccepted;
  ++dumpCount;
  const bool mark =
      charsPerMark > 0 && dumpCount % charsPerMark == 0 && dumpCount / charsPerMark <= lastMark;
  return mark ? DumpAction::kAcceptedWithMark : DumpAction::kAccepted;
}

void DumpCapture::start() {
  running_ = true;
  count_ = 0;
  endByte_ = 0;
}

void DumpCapture::stop() {
  running_ = false;
  endByte_ = 0;
}

CapturedBlock DumpCapture::take(std::string_view block, int32_t charsPerMark, int32_t lastMark) {
  CapturedBlock taken;
  taken.text.reserve(block.size());
  // The dropped first bytes, the byte that ends the listing and a count at its limit go
  // through dumpStep one by one; runs of hex text after the dropped bytes are counted whole.
  for (size_t i = 0; i < block.size() && running_;) {
    const std::string_view rest = block.substr(i);
    const auto run = static_cast<int32_t>(
        std::min<size_t>(hexRunLength(rest.substr(0, static_cast<size_t>(kCountLimit - count_))),
                         static_cast<size_t>(kCountLimit)));
    if (count_ >= kDroppedBytes && run > 0) {
      taken.text.append(rest.substr(0, static_cast<size_t>(run)));
      taken.marks += countRun(count_, run, charsPerMark, lastMark);
      i += static_cast<size_t>(run);
      continue;
    }
    const char byte = block[i];
    switch (dumpStep(count_, byte, charsPerMark, lastMark)) {
      case DumpAction::kDropped:
        break;
      case DumpAction::kAccepted:
        taken.text.push_back(byte);
        break;
      case DumpAction::kAcceptedWithMark:
        taken.text.push_back(byte);
        ++taken.marks;
        break;
      case DumpAction::kEnded:
        running_ = false;
        taken.ended = true;
        endByte_ = static_cast<int8_t>(byte);
        heldAfterEnd_.assign(block.substr(i + 1));
        break;
    }
    ++i;
  }
  return taken;
}

std::string DumpCapture::takeHeldAfterEnd() { return std::exchange(heldAfterEnd_, {}); }

std::optional<TimePoint> DumpCapture::giveUpAt(TimePoint now) const {
  return patience_ ? std::optional(now + *patience_) : std::nullopt;
}

}  // namespace mvex
