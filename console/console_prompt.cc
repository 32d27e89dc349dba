// The console's questions: one line read with in-place editing.

#include <optional>
#include <string>

#include "console/console.h"
#include "console/line_editor.h"

namespace mvex {
namespace {

using editor_keys::kEnter;
using editor_keys::kLineFeed;

// The console's screen as the line editor sees it.
class ConsoleScreen final : public EditorScreen {
 public:
  explicit ConsoleScreen(Console& console) : console_(console) {}
  ScreenPosition position() override { return console_.cursorPosition(); }
  void locate(int row, int column, int cursor) override { console_.locate(row, column, cursor); }
  void print(std::string_view text) override { console_.print(text); }
  void bell() override { console_.ringBell(); }

 private:
  Console& console_;
};

// Plain mode has no key input of its own: the line is read from standard input as it comes.
// Standard input ending before the line did cancels it.
std::optional<std::string> readPlainLine(Console& console) {
  std::string line;
  for (int key = console.waitKey(); key != kLineFeed && key != kEnter; key = console.waitKey()) {
    if (key < 0) return std::nullopt;
    line.push_back(static_cast<char>(key));
  }
  return line;
}

}  // namespace

std::optional<std::string> Console::promptLine(std::string_view prompt) {
  if (!prompt.empty()) print(prompt);
  if (plain()) return readPlainLine(*this);
  const bool shownBefore = cursorShown_;
  ConsoleScreen screen(*this);
  LineEditor editor(screen, screenRows(), screenColumns());
  locate(0, 0, 0);
  locate(0, 0, 1);
  for (;;) {
    editor.syncPosition();
    const int key = waitKey();
    // A terminal that hung up or failed, or a signal that asks for the end, answers nothing:
    // what was typed is not confirmed, and the question is cancelled.
    if (key < 0) return std::nullopt;
    if (editor.handleKey(key)) break;
    locate(0, 0, 1);
  }
  locate(0, 0, shownBefore ? 1 : 0);
  newLine();
  return editor.text();
}

}  // namespace mvex
