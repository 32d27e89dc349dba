#ifndef MVEX_APP_PROMPT_BYTES_H_
#define MVEX_APP_PROMPT_BYTES_H_

#include <cstdint>

namespace mvex {

/// The last two non-zero bytes of the board's that were shown: the board's prompt is taken to be
/// on the screen when they are ">" and a space, however long ago they came. Only showing received
/// bytes moves bytes in; what the board answers next (a cancelled dump, a scripted step that
/// sent something) forgets them.
class PromptBytes {
 public:
  /// Takes `byte` as shown after the others; 0 bytes are never shown and leave both as they are.
  void shown(char byte) {
    if (byte == 0) return;
    prevChar_ = lastChar_;
    lastChar_ = static_cast<int8_t>(byte);
  }

  /// Forgets both bytes: no prompt is seen until the board sends one again.
  void forget() { lastChar_ = prevChar_ = 0; }

  /// Forgets the last byte only (a cancelled dump), so that a prompt is seen again only once the
  /// board has sent one after it.
  void forgetLast() { lastChar_ = 0; }

  /// True when the last two bytes shown were the prompt, ">" and a space.
  [[nodiscard]] bool promptSeen() const { return prevChar_ == '>' && lastChar_ == ' '; }

  /// The last byte shown; 0 before any, or once forgotten.
  [[nodiscard]] int8_t lastChar() const { return lastChar_; }

 private:
  int8_t lastChar_ = 0;
  int8_t prevChar_ = 0;
};

}  // namespace mvex

#endif  // MVEX_APP_PROMPT_BYTES_H_
