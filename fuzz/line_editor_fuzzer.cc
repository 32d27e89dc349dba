// Fuzzes the line editor on a model terminal. The input picks the screen size and where the line
// starts, then gives keys in waitKey form (0xFF and a scan byte make one special key). After each
// key the insertion point lies within the text, the text and its characters are exactly what the
// keys typed (checked against a plain model of the editing rules, in which a UTF-8 character
// typed whole is one character), only Enter ends the line, and while the whole line is on the
// screen every cell the editor moves to is on the screen, the screen shows the text from where
// the line began, one character a cell, and the cursor stands on the insertion point. An editor
// given no screen size never scrolls.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/key_types.h"
#include "console/line_editor.h"
#include "fuzz/fuzz_check.h"

namespace mvex {
namespace {

constexpr int kHome = waitKeyValue(kKeyHome), kEnd = waitKeyValue(kKeyEnd);
constexpr int kLeft = waitKeyValue(kKeyLeft), kRight = waitKeyValue(kKeyRight);
constexpr int kUp = waitKeyValue(kKeyUp), kDown = waitKeyValue(kKeyDown);
constexpr int kDelete = waitKeyValue(kKeyDelete);

// The bytes of the UTF-8 character `lead` begins, or 0.
size_t leadLength(unsigned char lead) {
  return lead >= 0xC2 && lead <= 0xDF   ? 2
         : lead >= 0xE0 && lead <= 0xEF ? 3
         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                        : 0;
}

// True when `bytes` is one whole UTF-8 character of two bytes or more (no overlong form, no
// surrogate, nothing above U+10FFFF).
bool wholeUtf8(const std::string& bytes) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() < 2 || leadLength(b(0)) != bytes.size()) return false;
  for (size_t i = 1; i < bytes.size(); ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return false;
  }
  return !(b(0) == 0xE0 && b(1) < 0xA0) && !(b(0) == 0xED && b(1) > 0x9F) &&
         !(b(0) == 0xF0 && b(1) < 0x90) && !(b(0) == 0xF4 && b(1) > 0x8F);
}

// A terminal with automatic margins: the cursor waits at the last column until the next byte
// wraps it, the bottom row scrolls, LF goes to column 1 of the next row. locate acts as the
// console's does: 0 keeps a coordinate, an invalid position keeps both.
class ModelScreen final : public EditorScreen {
 public:
  // `checkMoves`: the editor knows this screen's size, so its moves must stay on it.
  ModelScreen(int rows, int columns, ScreenPosition start, bool checkMoves)
      : rows_(rows),
        columns_(columns),
        cells_(rows, std::vector<std::string>(columns, " ")),
        at_(start),
        lineStart_(start),
        checkMoves_(checkMoves) {}

  ScreenPosition position() override { return at_; }
  void locate(int row, int column, int /*cursor*/) override {
    open_ = nullptr;
    if (row == 0 && column == 0) return;
    if (checkMoves_ && cellsTrusted_ && lineOnScreen())
      MVEX_FUZZ_CHECK(row >= 1 && row <= rows_ && column >= 1 && column <= columns_);
    const bool rowValid = row == 0 || (row >= 1 && row <= rows_);
    const bool columnValid = column == 0 || (column >= 1 && column <= columns_);
    if (!rowValid || !columnValid) return;
    if (row != 0) at_.row = row;
    if (column != 0) at_.column = column;
    pendingWrap_ = false;
  }
  void print(std::string_view text) override {
    // A line end scrolls the bottom row, which an editor that knows no screen size cannot tell.
    if (!checkMoves_) MVEX_FUZZ_CHECK(text.find('\n') == std::string_view::npos);
    for (const char c : text) put(c);
  }
  void bell() override {}
  // Stops checking moves: the cells no longer stand for the editor's characters.
  void stopCheckingMoves() { cellsTrusted_ = false; }

  // True while no row of the line has scrolled off the top.
  bool lineOnScreen() const { return lineStart_.row >= 1; }
  ScreenPosition lineStart() const { return lineStart_; }
  ScreenPosition cursor() const { return at_; }
  const std::string& cell(ScreenPosition at) const { return cells_[at.row - 1][at.column - 1]; }

 private:
  void lineFeed() {
    at_.column = 1;
    pendingWrap_ = false;
    if (at_.row < rows_) {
      ++at_.row;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(columns_, " ");
    --lineStart_.row;
  }
  // As a UTF-8 terminal: continuation bytes join the cell of the lead byte before them.
  void put(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (open_ != nullptr && byte >= 0x80 && byte <= 0xBF && open_->size() < openLength_) {
      open_->push_back(c);
      return;
    }
    open_ = nullptr;
    if (c == '\n') return lineFeed();
    if (pendingWrap_) lineFeed();
    std::string& cell = cells_[at_.row - 1][at_.column - 1];
    cell.assign(1, c);
    if (leadLength(byte) > 0) {
      open_ = &cell;
      openLength_ = leadLength(byte);
    }
    if (at_.column < columns_) {
      ++at_.column;
    } else {
      pendingWrap_ = true;
    }
  }

  int rows_;
  int columns_;
  std::vector<std::vector<std::string>> cells_;
  std::string* open_ = nullptr;
  size_t openLength_ = 0;
  ScreenPosition at_;
  ScreenPosition lineStart_;
  bool checkMoves_;
  bool cellsTrusted_ = true;
  bool pendingWrap_ = false;
};

// The editing rules on the characters and insertion point alone.
struct TextModel {
  std::vector<std::string> characters;
  std::string partial;  // a UTF-8 character typed in part
  size_t n = 0;

  std::string text() const {
    std::string bytes;
    for (const std::string& c : characters) bytes += c;
    return bytes;
  }
  void insert(const std::string& character) {
    characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(n), character);
    ++n;
  }
  // Takes `key` into a UTF-8 character; false when the key is to be acted on.
  bool takeUtf8(int key) {
    if (!partial.empty()) {
      const std::string longer = partial + static_cast<char>(key);
      const bool fits =
          key >= 0x80 && key <= 0xBF &&
          (wholeUtf8(longer) ||
           (longer.size() < leadLength(longer[0]) &&
            wholeUtf8(longer + std::string(leadLength(longer[0]) - longer.size(), '\x80'))) ||
           (longer.size() == 2 && leadLength(longer[0]) > 2 &&
            wholeUtf8(longer + std::string(leadLength(longer[0]) - 2, '\x80'))));
      if (fits) {
        partial = longer;
        if (partial.size() == leadLength(partial[0])) insert(std::exchange(partial, {}));
        return true;
      }
      for (const char byte : std::exchange(partial, {})) insert(std::string(1, byte));
    }
    if (key >= 0 && key <= 0xFF && leadLength(static_cast<unsigned char>(key)) > 0) {
      partial = std::string(1, static_cast<char>(key));
      return true;
    }
    return false;
  }
  void apply(int key, int columns) {
    if (takeUtf8(key)) return;
    const size_t step = columns > 0 ? static_cast<size_t>(columns) : 0;
    const size_t length = characters.size();
    if (key == 8 && n > 0) {
      characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(--n));
    } else if (key == kDelete && n < length) {
      characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (key == 27) {
      characters.clear();
      n = 0;
    } else if (key == kLeft && n > 0) {
      --n;
    } else if (key == kRight && n < length) {
      ++n;
    } else if (key == kHome) {
      n = 0;
    } else if (key == kEnd) {
      n = length;
    } else if (key == kUp && n >= step) {
      n -= step;
    } else if (key == kDown && n + step <= length) {
      n += step;
    } else if (key == 9) {
      for (size_t k = 8 - n % 8; k > 0; --k) insert(" ");
    } else if (key >= 32 && key <= 255) {
      insert(std::string(1, static_cast<char>(key)));
    }
  }
};

// True when a UTF-8 terminal shows each character in a cell of its own: no bytes typed apart
// join into one character on the screen.
bool cellsMatchCharacters(const TextModel& model) {
  size_t i = 0;
  const std::string text = model.text();
  for (const std::string& character : model.characters) {
    const size_t lead = leadLength(static_cast<unsigned char>(text[i]));
    size_t length = 1;
    while (lead > 0 && length < lead && i + length < text.size() &&
           static_cast<unsigned char>(text[i + length]) >= 0x80 &&
           static_cast<unsigned char>(text[i + length]) <= 0xBF) {
      ++length;
    }
    if (length != character.size()) return false;
    i += length;
  }
  return true;
}

// While the line is on the screen: its text stands from the line's first cell on, and the
// cursor on the cell of the insertion point.
void checkScreen(const ModelScreen& screen, const TextModel& model, int columns) {
  if (!screen.lineOnScreen() || !cellsMatchCharacters(model)) return;
  for (size_t i = 0; i < model.characters.size(); ++i) {
    const ScreenPosition at = movedPosition(screen.lineStart(), static_cast<int>(i), columns);
    MVEX_FUZZ_CHECK(screen.cell(at) == model.characters[i]);
  }
  const ScreenPosition expected =
      movedPosition(screen.lineStart(), static_cast<int>(model.n), columns);
  MVEX_FUZZ_CHECK(screen.cursor().row == expected.row && screen.cursor().column == expected.column);
}

int nextKey(FuzzedDataProvider& provider) {
  const int byte = provider.ConsumeIntegral<uint8_t>();
  if (byte != 0xFF || provider.remaining_bytes() == 0) return byte;
  return 255 + 256 * provider.ConsumeIntegral<uint8_t>();
}

}  // namespace
}  // namespace mvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mvex;
  FuzzedDataProvider provider(data, size);
  const int rows = provider.ConsumeIntegralInRange<int>(1, 12);
  const int columns = provider.ConsumeIntegralInRange<int>(1, 24);
  const ScreenPosition start{provider.ConsumeIntegralInRange<int>(1, rows),
                             provider.ConsumeIntegralInRange<int>(1, columns)};
  // A terminal that reports no size (a pseudo-terminal never given one says 0 x 0) leaves the
  // editor without one; the text must come out right all the same.
  const bool sizeKnown = provider.ConsumeBool();
  const int editorColumns = sizeKnown ? columns : 0;
  ModelScreen screen(rows, columns, start, sizeKnown);
  LineEditor editor(screen, sizeKnown ? rows : 0, editorColumns);
  TextModel model;
  bool cellsTrusted = true;
  while (provider.remaining_bytes() > 0) {
    const int key = nextKey(provider);
    // Bytes typed apart that a UTF-8 terminal joins into one character (a character cut short
    // and a stray continuation byte) take fewer cells than the editor counts: from then on the
    // screen is not checked, only the text.
    // A character cut short is shown before the key that cut it is acted on.
    TextModel cutShort = model;
    (void)cutShort.takeUtf8(key);
    TextModel next = model;
    next.apply(key, editorColumns);
    cellsTrusted = cellsTrusted && cellsMatchCharacters(cutShort) && cellsMatchCharacters(next);
    if (!cellsTrusted) screen.stopCheckingMoves();
    editor.syncPosition();
    const bool ended = editor.handleKey(key);
    MVEX_FUZZ_CHECK(ended == (key == 13 || key == 10));
    model.apply(key, editorColumns);  // Enter first ends a character typed in part
    if (ended) model.n = model.characters.size();
    MVEX_FUZZ_CHECK(editor.insertionPoint() <= editor.text().size());
    MVEX_FUZZ_CHECK(editor.text() == model.text());
    // Every character, a UTF-8 one typed whole above all, is one character of the editor.
    const std::vector<unsigned char>& sizes = editor.characterSizes();
    MVEX_FUZZ_CHECK(sizes.size() == model.characters.size());
    size_t before = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      MVEX_FUZZ_CHECK(sizes[i] == model.characters[i].size());
      MVEX_FUZZ_CHECK(sizes[i] == 1 || wholeUtf8(model.characters[i]));
      if (i < model.n) before += sizes[i];
    }
    MVEX_FUZZ_CHECK(editor.insertionPoint() == before);
    if (sizeKnown && cellsTrusted) checkScreen(screen, model, columns);
    if (ended) break;
  }
  return 0;
}
