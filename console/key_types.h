#ifndef MVEX_CONSOLE_KEY_TYPES_H_
#define MVEX_CONSOLE_KEY_TYPES_H_

// The keys as the console hands them out: codes, the two forms the application takes them in,
// and the keys given a meaning of their own. Types and constants only, no console state.

#include <string>

namespace mvex {

/// One decoded key: 0 to 255 an ordinary key (its byte), 256 plus a scan code a special key.
using KeyCode = int;

/// The byte of the Esc key, which also begins every escape sequence a terminal sends.
inline constexpr char kEsc = '\x1b';

/// Ordinary keys the console gives a meaning of its own.
inline constexpr KeyCode kKeyBackspace = 8;
inline constexpr KeyCode kKeyTab = 9;
inline constexpr KeyCode kKeyLineFeed = 10;
inline constexpr KeyCode kKeyEnter = 13;
inline constexpr KeyCode kKeyEscape = kEsc;

/// Special keys as 256 plus their scan code.
inline constexpr KeyCode kKeyUp = 0x148;
inline constexpr KeyCode kKeyDown = 0x150;
inline constexpr KeyCode kKeyLeft = 0x14B;
inline constexpr KeyCode kKeyRight = 0x14D;
inline constexpr KeyCode kKeyInsert = 0x152;
inline constexpr KeyCode kKeyDelete = 0x153;
inline constexpr KeyCode kKeyHome = 0x147;
inline constexpr KeyCode kKeyEnd = 0x14F;
inline constexpr KeyCode kKeyPageUp = 0x149;
inline constexpr KeyCode kKeyPageDown = 0x151;
inline constexpr KeyCode kKeyF1 = 0x13B;

/// One key as the application forwards it: empty (no key), one byte (an ordinary key), or
/// 0xFF and a scan code (a special key).
using KeyString = std::string;

/// The `waitKey` form of `key`: an ordinary key's byte, a special key as 255 + 256 * scan code.
[[nodiscard]] constexpr int waitKeyValue(KeyCode key) {
  return key >= 256 ? 255 + 256 * (key - 256) : key;
}

/// The `KeyString` form of `key`.
[[nodiscard]] inline KeyString keyString(KeyCode key) {
  if (key >= 256) return KeyString{'\xff', static_cast<char>(key - 256)};
  return KeyString(1, static_cast<char>(key));
}

/// The `waitKey` form of a key in its `KeyString` form; -1 for no key.
[[nodiscard]] inline int waitKeyOf(const KeyString& key) {
  if (key.empty()) return -1;
  if (key.size() == 2 && key[0] == '\xff')
    return waitKeyValue(256 + static_cast<unsigned char>(key[1]));
  return static_cast<unsigned char>(key[0]);
}

/// True when `key` is the Esc key.
[[nodiscard]] inline bool isEscKey(const KeyString& key) {
  return key.size() == 1 && key[0] == kEsc;
}

}  // namespace mvex

#endif  // MVEX_CONSOLE_KEY_TYPES_H_
