#ifndef MVEX_APP_READ_AHEAD_H_
#define MVEX_APP_READ_AHEAD_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace mvex {

/// What the receiver read from the line for the part that reads it itself (the terminal pass, a
/// dump's capture, a scripted step) while that part waited for something else in the middle of
/// its work: the terminal's answer to where the cursor is, room on standard output. Logged when
/// it was read; that part's next read takes it before anything newer, so it sees every byte in
/// order, as if it had stayed in the driver. Bounded: once full, the receiver leaves the rest in
/// the driver.
class ReadAhead {
 public:
  /// The most bytes kept ahead.
  static constexpr size_t kLimit = size_t{1} << 20;

  /// Keeps `bytes`, read after those kept already.
  void add(std::string_view bytes) { bytes_.append(bytes); }
  /// The line hung up or failed after the bytes kept: its reader is told once it took them.
  void noteEnd() { ended_ = true; }

  /// True while the reader has something to take: bytes, or the line's end.
  [[nodiscard]] bool pending() const { return !bytes_.empty() || ended_; }
  /// True when nothing more is to be read ahead: the limit is reached, or the line ended.
  [[nodiscard]] bool full() const { return ended_ || bytes_.size() >= kLimit; }

  /// Appends up to `limit` of the kept bytes to `block`. True when that took the last of them
  /// and the line had ended after them: the reader handles `block`, then the loss.
  [[nodiscard]] bool take(std::string& block, size_t limit) {
    const size_t count = std::min(limit, bytes_.size());
    block.append(bytes_, 0, count);
    bytes_.erase(0, count);
    if (!bytes_.empty() || !ended_) return false;
    ended_ = false;
    return true;
  }

  /// Takes every kept byte (the line's end, if it came, stays for the reader).
  [[nodiscard]] std::string takeBytes() { return std::exchange(bytes_, {}); }

 private:
  std::string bytes_;
  bool ended_ = false;
};

}  // namespace mvex

#endif  // MVEX_APP_READ_AHEAD_H_
