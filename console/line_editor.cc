#include "console/line_editor.h"

#include <cstddef>
#include <utility>

namespace mvex {
namespace {

using namespace editor_keys;  // NOLINT(google-build-using-namespace): the keys it acts on

// The bytes of the UTF-8 character `lead` begins, or 0 when it begins none.
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when `byte` may follow the bytes of `partial` in a UTF-8 character (overlong forms,
// surrogates and code points above U+10FFFF excluded).
bool continuesUtf8(std::string_view partial, int byte) {
  int low = 0x80;
  int high = 0xBF;
  if (partial.size() == 1) {
    const auto lead = static_cast<unsigned char>(partial[0]);
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

// Floor division and modulo, rounding towards minus infinity.
int floorDiv(int a, int b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// The console itself, as the editor's screen.
}  // namespace

ScreenPosition movedPosition(ScreenPosition from, int d, int columns) {
  if (columns <= 0) return from;
  const int offset = from.column - 1 + d;
  const int wrapped = offset - floorDiv(offset, columns) * columns;
  return {from.row + floorDiv(offset, columns), wrapped + 1};
}

LineEditor::LineEditor(EditorScreen& screen, int rows, int columns)
    : screen_(screen), rows_(rows), columns_(columns) {}

void LineEditor::syncPosition() { at_ = screen_.position(); }

void LineEditor::move(int d) {
  at_ = movedPosition(at_, d, columns_);
  if (rows_ > 0 && at_.row == rows_ + 1 && at_.column == 1) {
    // The text has just filled the bottom row: a line end scrolls and starts the next row. A
    // terminal that reports no size has no bottom row to fill.
    screen_.locate(rows_, columns_, -1);
    screen_.print("\n");
    at_ = {rows_, 1};
    return;
  }
  screen_.locate(at_.row, at_.column, -1);
}

size_t LineEditor::byteOffset(size_t characters) const {
  size_t offset = 0;
  for (size_t i = 0; i < characters; ++i) offset += sizes_[i];
  return offset;
}

void LineEditor::erase(size_t at, size_t count) {
  screen_.locate(0, 0, 0);
  const size_t from = byteOffset(at);
  text_.erase(from, byteOffset(at + count) - from);
  sizes_.erase(sizes_.begin() + static_cast<std::ptrdiff_t>(at),
               sizes_.begin() + static_cast<std::ptrdiff_t>(at + count));
  screen_.print(std::string_view(text_).substr(from));
  screen_.print(std::string(count, ' '));
  screen_.locate(at_.row, at_.column, -1);
}

void LineEditor::insert(std::string_view bytes, bool oneCharacter) {
  if (bytes.empty()) return;
  screen_.locate(0, 0, 0);
  ScreenPosition cell = at_;
  const size_t from = byteOffset(n_);
  text_.insert(from, bytes);
  const std::vector<unsigned char> added =
      oneCharacter ? std::vector<unsigned char>{static_cast<unsigned char>(bytes.size())}
                   : std::vector<unsigned char>(bytes.size(), 1);
  sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(n_), added.begin(), added.end());
  screen_.print(std::string_view(text_).substr(from));
  // A last character printed below the bottom row scrolled the screen, and the insertion cell
  // with it, by that many rows. The cursor the terminal reports cannot tell this: behind a text
  // that ends at the right margin it still stands on the last cell.
  const int shownCells = static_cast<int>(sizes_.size() - n_);
  const ScreenPosition last = movedPosition(cell, shownCells - 1, columns_);
  if (rows_ > 0 && last.row > rows_) cell.row -= last.row - rows_;
  at_ = cell;
  move(static_cast<int>(added.size()));
  n_ += added.size();
}

bool LineEditor::takeUtf8Byte(int key) {
  if (!partial_.empty()) {
    if (continuesUtf8(partial_, key)) {
      partial_.push_back(static_cast<char>(key));
      if (partial_.size() == utf8Length(static_cast<unsigned char>(partial_[0]))) {
        insert(std::exchange(partial_, std::string()), true);
      }
      return true;
    }
    // Cut short by another key: its bytes are characters of their own, as any invalid byte.
    insert(std::exchange(partial_, std::string()), false);
  }
  if (key >= 0 && key <= 0xFF && utf8Length(static_cast<unsigned char>(key)) > 0) {
    partial_.push_back(static_cast<char>(key));
    return true;
  }
  return false;
}

void LineEditor::finish() {
  syncPosition();
  move(static_cast<int>(sizes_.size() - n_));
  n_ = sizes_.size();
}

bool LineEditor::handleKey(int key) {
  if (takeUtf8Byte(key)) return false;
  const int length = static_cast<int>(sizes_.size());
  const int n = static_cast<int>(n_);
  switch (key) {
    case kEnter:
    case kLineFeed:
      finish();
      return true;
    case kBackspace:
      if (n > 0) {
        --n_;
        move(-1);
        erase(n_, 1);
      }
      return false;
    case kDelete:
      if (n < length) {
        erase(n_, 1);
      } else {
        screen_.bell();
      }
      return false;
    case kEscape:
      move(-n);
      n_ = 0;
      if (length > 0) erase(0, sizes_.size());
      return false;
    case kLeft:
      if (n > 0) {
        --n_;
        move(-1);
      }
      return false;
    case kRight:
      if (n < length) {
        ++n_;
        move(1);
      }
      return false;
    case kHome:
      move(-n);
      n_ = 0;
      return false;
    case kEnd:
      move(length - n);
      n_ = sizes_.size();
      return false;
    case kUp:  // one screen row back within the text
      if (n >= columns_) {
        move(-columns_);
        n_ -= static_cast<size_t>(columns_);
      }
      return false;
    case kDown:
      if (n + columns_ <= length) {
        move(columns_);
        n_ += static_cast<size_t>(columns_);
      }
      return false;
    case kTab:
      insert(std::string(static_cast<size_t>(8 - n % 8), ' '), false);
      return false;
    default:
      if (key >= 32 && key <= 255) insert(std::string(1, static_cast<char>(key)), true);
      return false;
  }
}

}  // namespace mvex
