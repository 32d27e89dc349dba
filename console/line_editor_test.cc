#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_types.h"

namespace mvex {
namespace {

// A small terminal with automatic margins: a grid of cells, a cursor that waits at the last
// column until the next byte wraps it, scrolling at the bottom, LF as CR LF. A UTF-8 character
// takes one cell: continuation bytes join the cell their lead byte went to.
class GridScreen final : public EditorScreen {
 public:
  GridScreen(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(rows, Row(columns, " ")) {}

  ScreenPosition position() override { return {row_, column_}; }
  void locate(int row, int column, int /*cursor*/) override {
    open_ = nullptr;
    if (row >= 1 && row <= rows_ && column >= 1 && column <= columns_) {
      row_ = row;
      column_ = column;
      pendingWrap_ = false;
    }
  }
  void print(std::string_view text) override {
    for (const char c : text) put(static_cast<unsigned char>(c));
  }
  void bell() override { ++bells_; }

  std::string rowText(int row) const {
    std::string text;
    for (const std::string& cell : cells_[row - 1]) text += cell;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int bells() const { return bells_; }

 private:
  using Row = std::vector<std::string>;

  void lineFeed() {
    column_ = 1;
    pendingWrap_ = false;
    if (row_ < rows_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(columns_, " ");
  }
  void put(unsigned char c) {
    if (open_ != nullptr && c >= 0x80 && c <= 0xBF && open_->size() < openLength_) {
      open_->push_back(static_cast<char>(c));
      return;
    }
    open_ = nullptr;
    if (c == '\n') {
      lineFeed();
      return;
    }
    if (pendingWrap_) lineFeed();
    std::string& cell = cells_[row_ - 1][column_ - 1];
    cell.assign(1, static_cast<char>(c));
    if (c >= 0xC2 && c <= 0xF4) {
      open_ = &cell;
      openLength_ = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    if (column_ < columns_) {
      ++column_;
    } else {
      pendingWrap_ = true;
    }
  }

  int rows_;
  int columns_;
  std::vector<Row> cells_;
  int row_ = 1;
  int column_ = 1;
  bool pendingWrap_ = false;
  std::string* open_ = nullptr;  ///< the cell of a UTF-8 character not complete yet
  size_t openLength_ = 0;
  int bells_ = 0;
};

using namespace editor_keys;  // NOLINT(google-build-using-namespace): the keys under test

// Runs the editor over `keys` (Enter is appended) as the console's question does.
std::string edit(GridScreen& screen, int rows, int columns, const std::vector<int>& keys) {
  LineEditor editor(screen, rows, columns);
  for (const int key : keys) {
    editor.syncPosition();
    EXPECT_FALSE(editor.handleKey(key));
  }
  editor.syncPosition();
  EXPECT_TRUE(editor.handleKey(13));
  return editor.text();
}

// The keys that type `text`, one per byte, as a terminal sends a UTF-8 character.
std::vector<int> typed(std::string_view text) {
  std::vector<int> keys;
  for (const char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

std::vector<int> operator+(std::vector<int> keys, const std::vector<int>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

TEST(LineEditorTest, EditsTheLineAsTheKeysSay) {
  const struct {
    const char* name;
    std::vector<int> keys;
    std::string text;
    std::string shown;
  } kCases[] = {
      {"home then insert", {'a', 'b', 'c', kHome, 'x'}, "xabc", "> xabc"},
      {"backspace in the middle", {'a', 'b', 'c', kLeft, kLeft, 8}, "bc", "> bc"},
      {"escape clears", {'a', 'b', 'c', 27, 'd'}, "d", "> d"},
      {"tab first", {9, 'x'}, "        x", ">         x"},
      {"tab after three", {'a', 'b', 'c', 9, 'x'}, "abc     x", "> abc     x"},
      {"delete in the middle", {'a', 'b', 'c', kHome, kDelete}, "bc", "> bc"},
      {"end then type", {'a', 'b', kHome, kEnd, 'c'}, "abc", "> abc"},
      {"right past the end", {'a', kLeft, kRight, kRight, 'b'}, "ab", "> ab"},
      {"enter alone", {}, "", ">"},
      {"spaces kept", typed("  a, \"b\"  "), "  a, \"b\"  ", ">   a, \"b\""},
      {"keys without action", {1, 0x52FF, 0x3BFF, 'a'}, "a", "> a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GridScreen screen(6, 20);
    screen.print("> ");
    EXPECT_EQ(c.text, edit(screen, 6, 20, c.keys));
    EXPECT_EQ(c.shown, screen.rowText(1));
    EXPECT_EQ(0, screen.bells());
  }
}

TEST(LineEditorTest, TreatsAUtf8CharacterAsOneCharacter) {
  const struct {
    const char* name;
    std::vector<int> keys;
    std::string text;
    std::string shown;
  } kCases[] = {
      {"typed whole", typed("caf\xc3\xa9"), "caf\xc3\xa9", "> caf\xc3\xa9"},
      {"one backspace", typed("caf\xc3\xa9") + std::vector<int>{8}, "caf", "> caf"},
      {"two backspaces",
       typed("caf\xc3\xa9"
             "e") +
           std::vector<int>{8, 8},
       "caf", "> caf"},
      {"moved over",
       typed("a\xc3\xa9"
             "b") +
           std::vector<int>{kLeft, kLeft, 'X'},
       "aX\xc3\xa9"
       "b",
       "> aX\xc3\xa9"
       "b"},
      {"moved over rightwards", typed("\xc3\xa9\xc3\xa9") + std::vector<int>{kHome, kRight, 'X'},
       "\xc3\xa9X\xc3\xa9", "> \xc3\xa9X\xc3\xa9"},
      {"deleted",
       typed("a\xc3\xa9"
             "b") +
           std::vector<int>{kHome, kRight, kDelete},
       "ab", "> ab"},
      {"home and end", typed("\xc3\xa9\xc3\xa9") + std::vector<int>{kHome, 'x', kEnd, 'y'},
       "x\xc3\xa9\xc3\xa9y", "> x\xc3\xa9\xc3\xa9y"},
      {"three and four bytes", typed("\xe2\x82\xac\xf0\x9f\x98\x80") + std::vector<int>{8},
       "\xe2\x82\xac", "> \xe2\x82\xac"},
      {"tab counts characters", typed("\xc3\xa9\tx"), "\xc3\xa9       x", "> \xc3\xa9       x"},
      {"escape clears", typed("\xc3\xa9\xc3\xa9") + std::vector<int>{27, 'd'}, "d", "> d"},
      {"cut short by a key",
       typed("\xc3"
             "ab") +
           std::vector<int>{8},
       "\xc3"
       "a",
       "> \xc3"
       "a"},
      {"cut short by Enter", typed("\xe2\x82"), "\xe2\x82", "> \xe2\x82"},
      {"overlong form", typed("\xe0\x80") + std::vector<int>{8}, "\xe0", "> \xe0"},
      {"stray bytes", typed("\x80\xff") + std::vector<int>{kLeft, 'x'}, "\x80x\xff", "> \x80x\xff"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GridScreen screen(6, 20);
    screen.print("> ");
    EXPECT_EQ(c.text, edit(screen, 6, 20, c.keys));
    EXPECT_EQ(c.shown, screen.rowText(1));
  }
}

TEST(LineEditorTest, WrapsUtf8TextByCharactersAndMovesByScreenRows) {
  GridScreen screen(6, 10);
  screen.print("> ");
  // 12 characters (13 bytes) from column 3 fill row 1 and 4 cells of row 2.
  const std::vector<int> keys = typed(
                                    "abcd\xc3\xa9"
                                    "fghijkl") +
                                std::vector<int>{kUp, 'X'} + std::vector<int>{kDown, kLeft, 8};
  EXPECT_EQ(
      "abXcd\xc3\xa9"
      "fghijl",
      edit(screen, 6, 10, keys));
  EXPECT_EQ(
      "> abXcd\xc3\xa9"
      "fg",
      screen.rowText(1));
  EXPECT_EQ("hijl", screen.rowText(2));
}

TEST(LineEditorTest, DeleteAtTheEndRingsTheBellAndChangesNothing) {
  GridScreen screen(6, 20);
  EXPECT_EQ("ab", edit(screen, 6, 20, {'a', 'b', kDelete}));
  EXPECT_EQ(1, screen.bells());
  EXPECT_EQ("ab", screen.rowText(1));
}

TEST(LineEditorTest, WrapsLongLinesAndMovesByScreenRows) {
  GridScreen screen(6, 10);
  screen.print("> ");
  // 12 bytes from column 3 fill row 1 and 4 cells of row 2; Up goes back 10, then inserts.
  std::vector<int> keys = typed("abcdefghijkl");
  keys.push_back(kUp);
  keys.push_back('X');
  keys.push_back(kUp);  // fewer than 10 bytes precede the insertion point: nothing
  keys.push_back(kDown);
  keys.push_back('Y');
  EXPECT_EQ("abXcdefghijklY", edit(screen, 6, 10, keys));
  EXPECT_EQ("> abXcdefg", screen.rowText(1));
  EXPECT_EQ("hijklY", screen.rowText(2));
}

TEST(LineEditorTest, TypingAtTheLastCellOfTheBottomRowScrolls) {
  GridScreen screen(3, 10);
  screen.print("1\n2\n> ");
  EXPECT_EQ("abcdefghij", edit(screen, 3, 10, typed("abcdefghij")));
  EXPECT_EQ("2", screen.rowText(1));
  EXPECT_EQ("> abcdefgh", screen.rowText(2));
  EXPECT_EQ("ij", screen.rowText(3));
}

TEST(LineEditorTest, InsertingBeforeTextThatReachesTheBottomKeepsTheCursorOnItsByte) {
  GridScreen screen(3, 10);
  screen.print("1\n2\n");
  EXPECT_EQ(
      "aXbcdefghij",
      edit(screen, 3, 10, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', kHome, kRight, 'X'}));
  EXPECT_EQ("aXbcdefghi", screen.rowText(2));
  EXPECT_EQ("j", screen.rowText(3));
}

TEST(LineEditorTest, InsertingThatScrollsPastTheBottomToTheMarginKeepsTheCursorOnItsByte) {
  // The printed text ends at the right margin of the bottom row after scrolling, where the
  // terminal reports the last cell instead of the cell behind the text.
  const struct {
    const char* name;
    std::vector<int> keys;
    std::string text;
    std::string row3;
    std::string row4;
  } kCases[] = {
      {"tab at the end", {9, 'x', 'y'}, "        xy", "", "xy"},
      {"tab before text", {'a', 'b', 'c', 'd', kHome, 9, 'X'}, "        Xabcd", "Xabc", "d"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GridScreen screen(4, 4);
    screen.print("\n\n\n");
    EXPECT_EQ(c.text, edit(screen, 4, 4, c.keys));
    EXPECT_EQ(c.row3, screen.rowText(3));
    EXPECT_EQ(c.row4, screen.rowText(4));
  }
}

TEST(LineEditorTest, WithoutAScreenSizeTypingInTheTopLeftCellWritesNoLineEnds) {
  // A terminal that was never given a size reports 0 rows and 0 columns; the editor has no
  // bottom row to scroll then, and the line stays on the row it began on.
  GridScreen screen(6, 20);
  EXPECT_EQ("abc     def", edit(screen, 0, 0, typed("abc\tdef")));
  EXPECT_EQ("", screen.rowText(2));
}

TEST(LineEditorTest, ScreenPositionsWrapBothWays) {
  const struct {
    ScreenPosition from;
    int d;
    ScreenPosition to;
  } kCases[] = {
      {{5, 1}, 0, {5, 1}},   {{5, 1}, -1, {4, 80}},  {{5, 80}, 1, {6, 1}},    {{5, 3}, 80, {6, 3}},
      {{5, 3}, -80, {4, 3}}, {{5, 3}, -162, {3, 1}}, {{5, 10}, 200, {7, 50}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.d);
    const ScreenPosition to = movedPosition(c.from, c.d, 80);
    EXPECT_EQ(c.to.row, to.row);
    EXPECT_EQ(c.to.column, to.column);
  }
}

}  // namespace
}  // namespace mvex
