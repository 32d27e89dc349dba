#ifndef MVEX_CONSOLE_LINE_EDITOR_H_
#define MVEX_CONSOLE_LINE_EDITOR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_types.h"
#include "console/screen_output.h"

namespace mvex {

/// The keys the line editor acts on, in the waitKey form its handleKey takes.
namespace editor_keys {
inline constexpr int kEnter = waitKeyValue(kKeyEnter);
inline constexpr int kLineFeed = waitKeyValue(kKeyLineFeed);
inline constexpr int kBackspace = waitKeyValue(kKeyBackspace);
inline constexpr int kTab = waitKeyValue(kKeyTab);
inline constexpr int kEscape = waitKeyValue(kKeyEscape);
inline constexpr int kDelete = waitKeyValue(kKeyDelete);
inline constexpr int kLeft = waitKeyValue(kKeyLeft);
inline constexpr int kRight = waitKeyValue(kKeyRight);
inline constexpr int kHome = waitKeyValue(kKeyHome);
inline constexpr int kEnd = waitKeyValue(kKeyEnd);
inline constexpr int kUp = waitKeyValue(kKeyUp);
inline constexpr int kDown = waitKeyValue(kKeyDown);
}  // namespace editor_keys

/// The screen operations the line editor works with.
class EditorScreen {
 public:
  virtual ~EditorScreen() = default;
  /// The cursor position as the terminal reports it.
  virtual ScreenPosition position() = 0;
  /// Moves the cursor as the console's locate does.
  virtual void locate(int row, int column, int cursor) = 0;
  /// Writes bytes at the cursor as the console's print does.
  virtual void print(std::string_view text) = 0;
  /// Rings the bell.
  virtual void bell() = 0;
};

/// The screen position `d` text positions away from `from` when the text wraps at
/// `columns`; moving left from column 1 leads to the last column of the row above.
[[nodiscard]] ScreenPosition movedPosition(ScreenPosition from, int d, int columns);

/// Edits one line of text in place at the cursor: holds the text and the insertion point,
/// and redraws only what a key changes. A UTF-8 character (a lead byte 0xC2 to 0xF4 and its
/// continuation bytes) is one character: typed byte by byte, it is held back until it is
/// complete and then inserted whole; it takes one cell and is moved over and deleted whole.
/// Any other byte, and the bytes of a character cut short by another key, are a character
/// each.
class LineEditor {
 public:
  /// An editor on `screen`, whose size is fixed at `rows` x `columns` for the whole line.
  LineEditor(EditorScreen& screen, int rows, int columns);

  /// Takes the cursor position the terminal reports as the cell of the insertion point.
  void syncPosition();

  /// Acts on one key in waitKey form; returns true when the key finished the line (Enter),
  /// with the cursor then behind the text.
  bool handleKey(int key);

  /// The bytes typed so far (a character still incomplete is not among them yet).
  [[nodiscard]] const std::string& text() const { return text_; }
  /// The insertion point as a byte offset into `text()`.
  [[nodiscard]] size_t insertionPoint() const { return byteOffset(n_); }
  /// The length in bytes of each character of `text()`, in order.
  [[nodiscard]] const std::vector<unsigned char>& characterSizes() const { return sizes_; }

 private:
  bool takeUtf8Byte(int key);
  size_t byteOffset(size_t characters) const;
  void move(int d);
  void erase(size_t at, size_t count);
  void insert(std::string_view bytes, bool oneCharacter);
  void finish();

  EditorScreen& screen_;
  int rows_;
  int columns_;
  std::string text_;
  std::vector<unsigned char> sizes_;  ///< bytes of each character of `text_`
  std::string partial_;               ///< a UTF-8 character typed only in part so far
  size_t n_ = 0;                      ///< insertion point, in characters
  ScreenPosition at_{1, 1};           ///< cursor (row, column) as last reported or moved to
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_LINE_EDITOR_H_
