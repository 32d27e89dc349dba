#ifndef MVEX_CONSOLE_CONSOLE_QUESTION_H_
#define MVEX_CONSOLE_CONSOLE_QUESTION_H_

// The console's open question, for the console's own files.

#include <string_view>

#include "console/console.h"
#include "console/line_editor.h"

namespace mvex {

/// The console's screen as the line editor sees it.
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

/// The open question: the line editor on the console's screen.
struct Console::Question {
  Question(Console& console, int rows, int columns)
      : screen(console), editor(screen, rows, columns) {}
  ConsoleScreen screen;
  LineEditor editor;
  bool cursorShownBefore = true;
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_QUESTION_H_
