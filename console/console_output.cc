#include "console/console_output.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/console_state.h"
#include "console/screen_output.h"
#include "console/terminal_query.h"

namespace mvex {
namespace {

constexpr int kPlainRows = 24;
constexpr int kPlainColumns = 80;

bool plain(const ConsoleState& state) { return state.mode == ConsoleMode::kPlain; }

// The cursor position as the terminal reports it, else as tracked.
ScreenPosition currentPosition(const ConsoleState& state) {
  if (std::optional<QueryAnswer> answer = queryTerminal(QueryKind::kPosition)) {
    return {answer->first, answer->second};
  }
  return {state.trackedRow, state.trackedColumn};
}

// The motion to (row, column), each 0 to keep that coordinate; an invalid position keeps both.
std::string cursorMotion(ConsoleState& state, int row, int column) {
  const bool rowValid = row == 0 || (row >= state.viewFirst && row <= state.viewLast);
  const bool columnValid = column == 0 || (column >= 1 && column <= state.columns);
  if (!rowValid || !columnValid) {
    row = 0;
    column = 0;
  }
  if (row == 0 || column == 0) {
    const ScreenPosition at = currentPosition(state);
    if (row == 0) row = at.row;
    if (column == 0) column = at.column;
  }
  state.trackedRow = std::min(row, state.rows);
  state.trackedColumn = std::min(column, state.columns);
  return state.capability(state.caps.cm, column - 1, row - 1);
}

}  // namespace

void print(std::string_view text) {
  serviceWindowChange();
  ConsoleState& state = consoleState();
  if (plain(state)) {
    state.writeOut(text);
    return;
  }
  // One screen write per call, however long the text: a drained block of received bytes
  // reaches the terminal in one piece.
  std::string encoded(text.size() * kMaxEncodedByte, '\0');
  size_t used = 0;
  for (const char c : text)
    used += encodeScreenByte(static_cast<unsigned char>(c), encoded.data() + used);
  encoded.resize(used);
  state.writeOut(encoded);
  const ScreenPosition at =
      advancePosition({state.trackedRow, state.trackedColumn}, text, state.rows, state.columns);
  state.trackedRow = at.row;
  state.trackedColumn = at.column;
}

void newLine() { print("\n"); }

void skipColumns(int n) {
  if (n == 0) return;
  serviceWindowChange();
  const ConsoleState& state = consoleState();
  const int columns = plain(state) ? kPlainColumns : state.columns;
  const int column = plain(state) ? 0 : currentPosition(state).column;
  int target = column + n;
  if (target > columns) {
    newLine();
    // A screen reported as 0 columns wide has no column to go to.
    target = columns > 0 ? target % columns : 0;
  }
  locate(0, target, -1);
}

void locate(int row, int column, int cursor) {
  serviceWindowChange();
  ConsoleState& state = consoleState();
  if (plain(state)) return;
  state.fixTextView();
  // (0, 0) keeps the cursor where it is: only its visibility changes, and the terminal need
  // not be asked where that is.
  std::string bytes = row == 0 && column == 0 ? "" : cursorMotion(state, row, column);
  if (cursor == 0) bytes += state.capability(state.caps.vi);
  if (cursor == 1) bytes += state.capability(state.caps.ve);
  if (cursor == 0 || cursor == 1) state.cursorShown = cursor == 1;
  state.writeOut(bytes);
}

int cursorRow() {
  serviceWindowChange();
  const ConsoleState& state = consoleState();
  return plain(state) ? 0 : currentPosition(state).row;
}

int cursorColumn() {
  serviceWindowChange();
  const ConsoleState& state = consoleState();
  return plain(state) ? 0 : currentPosition(state).column;
}

ScreenPosition cursorPosition() {
  serviceWindowChange();
  const ConsoleState& state = consoleState();
  return plain(state) ? ScreenPosition{0, 0} : currentPosition(state);
}

int screenRows() {
  serviceWindowChange();
  const ConsoleState& state = consoleState();
  return plain(state) ? kPlainRows : state.rows;
}

int screenColumns() {
  serviceWindowChange();
  const ConsoleState& state = consoleState();
  return plain(state) ? kPlainColumns : state.columns;
}

bool cursorShown() { return consoleState().cursorShown; }

void ringBell() {
  ConsoleState& state = consoleState();
  if (!plain(state)) state.writeOut(state.capability(state.caps.bl));
}

}  // namespace mvex
