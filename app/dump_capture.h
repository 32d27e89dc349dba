#ifndef MVEX_APP_DUMP_CAPTURE_H_
#define MVEX_APP_DUMP_CAPTURE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/clock.h"

namespace mvex {

/// True for the bytes a hex listing is made of: upper-case hex digits, space, colon, CR and LF.
bool isHexTextByte(char byte);

/// What the capture does with one received byte.
enum class DumpAction { kDropped, kAccepted, kAcceptedWithMark, kEnded };

/// Classifies one received byte of a dump and counts it: the first three bytes are dropped, hex
/// text is accepted (with a progress mark each time the count reaches a multiple of
/// `charsPerMark`, up to mark number `lastMark`, so that a long listing cannot draw the bar past
/// its line), and any other byte ends the capture without being counted. The count stops at the
/// largest 32-bit value and stays there.
DumpAction dumpStep(int32_t& dumpCount, char byte, int32_t charsPerMark, int32_t lastMark);

/// What one received block gave a capture.
struct CapturedBlock {
  std::string text;    ///< the listing's bytes in it, for the file
  int32_t marks = 0;   ///< the progress marks they are worth
  bool ended = false;  ///< it held the byte that ends the listing
};

/// The state of a dump's capture, one for the session: whether a capture runs, the count of
/// bytes dumpStep took, the byte that ended the listing, the received bytes that followed that
/// byte (held for the terminal, which shows them as it shows any received byte), and how long
/// the dump's waits may go without progress. Starting, taking blocks and stopping happen here
/// alone; the dump, the terminal loop and the scripted runner ask it.
class DumpCapture {
 public:
  /// Starts a capture: nothing counted, no byte ended it. Bytes still held from an earlier
  /// listing stay held.
  void start();

  /// True from start until the listing ends or the capture is stopped.
  [[nodiscard]] bool running() const { return running_; }

  /// Takes one received block of a running capture, exactly as dumpStep would byte by byte
  /// (runs of hex text are counted as a whole): the dropped first bytes go nowhere, the hex
  /// text and its marks are returned, and the byte that ends the listing ends the capture and
  /// is kept (endByte), with what followed it in the block held (takeHeldAfterEnd). `lastMark`
  /// is the last mark the bar has room for. A capture that is not running takes nothing.
  CapturedBlock take(std::string_view block, int32_t charsPerMark, int32_t lastMark);

  /// Ends a running capture without an end of the listing (Esc, a lost line, a stop, the
  /// board's silence): no byte ended it.
  void stop();

  /// The count of bytes dumpStep took in this capture, the three dropped ones included.
  [[nodiscard]] int32_t count() const { return count_; }

  /// The byte that ended the listing of the last capture; 0 when none did (or it was a 0
  /// byte, which is not shown, as no received 0 byte is).
  [[nodiscard]] int8_t endByte() const { return endByte_; }

  /// The received bytes that followed the end of a listing, handed over once; nothing held
  /// afterwards.
  [[nodiscard]] std::string takeHeldAfterEnd();

  /// How long the dump's waits go without progress before they give up (the board's next
  /// byte, a FIFO's reader, room in a slow file); nothing: for ever (at the terminal, Esc ends
  /// them).
  void setPatience(std::optional<std::chrono::milliseconds> patience) { patience_ = patience; }

  /// The patience set; nothing: none.
  [[nodiscard]] std::optional<std::chrono::milliseconds> patience() const { return patience_; }

  /// When a wait that made progress at `now` gives up without more; nothing: never.
  [[nodiscard]] std::optional<TimePoint> giveUpAt(TimePoint now) const;

 private:
  bool running_ = false;
  int32_t count_ = 0;
  int8_t endByte_ = 0;
  std::string heldAfterEnd_;
  std::optional<std::chrono::milliseconds> patience_;
};

}  // namespace mvex

#endif  // MVEX_APP_DUMP_CAPTURE_H_
