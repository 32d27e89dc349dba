#ifndef MVEX_CONSOLE_CONSOLE_OUTPUT_H_
#define MVEX_CONSOLE_CONSOLE_OUTPUT_H_

// What the console writes to the screen and what it knows of the screen: text with glyphs,
// cursor motion, the cursor position and the screen size.

#include <string_view>

#include "console/screen_output.h"

namespace mvex {

/// Writes `text` at the cursor; control bytes BS, FF, SO, SI and ESC show as glyphs, 0 as a
/// space (plain mode: unchanged). Output failures are ignored.
void print(std::string_view text);

/// Writes one line end through print.
void newLine();

/// Moves the cursor `n` columns right without writing in the skipped cells; past the last
/// column a line end is written first.
void skipColumns(int n);

/// Moves the cursor to (`row`, `column`), 1-based; 0 keeps that coordinate, an invalid
/// position keeps both. `cursor` 1 shows the cursor, 0 hides it, -1 leaves it.
void locate(int row, int column, int cursor);

/// The cursor row as the terminal reports it, else as tracked; 0 in plain mode.
[[nodiscard]] int cursorRow();

/// The cursor column as the terminal reports it, else as tracked; 0 in plain mode.
[[nodiscard]] int cursorColumn();

/// The cursor position as the terminal reports it, else as tracked; (0, 0) in plain mode.
[[nodiscard]] ScreenPosition cursorPosition();

/// The screen size as last learned (24 x 80 in plain mode).
[[nodiscard]] int screenRows();
[[nodiscard]] int screenColumns();

/// Whether the cursor was last made visible.
[[nodiscard]] bool cursorShown();

/// Rings the terminal's bell (its `bl` capability); nothing when absent or in plain mode.
void ringBell();

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_OUTPUT_H_
