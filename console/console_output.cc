// What the console writes to the screen and what it knows of the screen: text with glyphs,
// cursor motion, the cursor position and the screen size.

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/screen_output.h"

namespace mvex {
namespace {

constexpr int kPlainRows = 24;
constexpr int kPlainColumns = 80;

}  // namespace

// The cursor position as the terminal reports it, else as tracked.
ScreenPosition Console::currentPosition() {
  if (std::optional<QueryAnswer> answer = queryTerminal(QueryKind::kPosition)) {
    return {answer->first, answer->second};
  }
  return {trackedRow_, trackedColumn_};
}

// The motion to (row, column), each 0 to keep that coordinate; an invalid position keeps both.
std::string Console::cursorMotion(int row, int column) {
  const bool rowValid = row == 0 || (row >= viewFirst_ && row <= viewLast_);
  const bool columnValid = column == 0 || (column >= 1 && column <= columns_);
  if (!rowValid || !columnValid) {
    row = 0;
    column = 0;
  }
  if (row == 0 || column == 0) {
    const ScreenPosition at = currentPosition();
    if (row == 0) row = at.row;
    if (column == 0) column = at.column;
  }
  trackedRow_ = std::min(row, rows_);
  trackedColumn_ = std::min(column, columns_);
  return capability(caps_.cm, column - 1, row - 1);
}

void Console::print(std::string_view text) {
  serviceWindowChange();
  if (plain()) {
    writeOut(text);
    return;
  }
  // One screen write per call, however long the text: a drained block of received bytes
  // reaches the terminal in one piece.
  std::string encoded(text.size() * kMaxEncodedByte, '\0');
  size_t used = 0;
  for (const char c : text)
    used += encodeScreenByte(static_cast<unsigned char>(c), encoded.data() + used);
  encoded.resize(used);
  writeOut(encoded);
  const ScreenPosition at = advancePosition({trackedRow_, trackedColumn_}, text, rows_, columns_);
  trackedRow_ = at.row;
  trackedColumn_ = at.column;
}

void Console::newLine() { print("\n"); }

void Console::skipColumns(int n) {
  if (n == 0) return;
  serviceWindowChange();
  const int columns = plain() ? kPlainColumns : columns_;
  const int column = plain() ? 0 : currentPosition().column;
  int target = column + n;
  if (target > columns) {
    newLine();
    // A screen reported as 0 columns wide has no column to go to.
    target = columns > 0 ? target % columns : 0;
  }
  locate(0, target, -1);
}

void Console::locate(int row, int column, int cursor) {
  serviceWindowChange();
  if (plain()) return;
  fixTextView();
  // (0, 0) keeps the cursor where it is: only its visibility changes, and the terminal need
  // not be asked where that is.
  std::string bytes = row == 0 && column == 0 ? "" : cursorMotion(row, column);
  if (cursor == 0) bytes += capability(caps_.vi);
  if (cursor == 1) bytes += capability(caps_.ve);
  if (cursor == 0 || cursor == 1) cursorShown_ = cursor == 1;
  writeOut(bytes);
}

int Console::cursorRow() {
  serviceWindowChange();
  return plain() ? 0 : currentPosition().row;
}

int Console::cursorColumn() {
  serviceWindowChange();
  return plain() ? 0 : currentPosition().column;
}

ScreenPosition Console::cursorPosition() {
  serviceWindowChange();
  return plain() ? ScreenPosition{0, 0} : currentPosition();
}

int Console::screenRows() {
  serviceWindowChange();
  return plain() ? kPlainRows : rows_;
}

int Console::screenColumns() {
  serviceWindowChange();
  return plain() ? kPlainColumns : columns_;
}

void Console::ringBell() {
  if (!plain()) writeOut(capability(caps_.bl));
}

}  // namespace mvex
