// The console's questions: one line, edited in place, fed one key at a time.

#include <optional>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/console_question.h"

namespace mvex {

Console::~Console() = default;

void Console::promptLine(std::string_view prompt) {
  if (!prompt.empty()) print(prompt);
  // Plain mode hands no keys to anyone: no question is opened there.
  if (plain()) return;
  question_ = std::make_unique<Question>(*this, screenRows(), screenColumns());
  question_->cursorShownBefore = cursorShown_;
  locate(0, 0, 0);
  locate(0, 0, 1);
  question_->editor.syncPosition();
}

std::optional<std::string> Console::answerKey(int key) {
  if (!question_) return std::nullopt;
  if (!question_->editor.handleKey(key)) {
    locate(0, 0, 1);
    question_->editor.syncPosition();
    return std::nullopt;
  }
  const std::unique_ptr<Question> answered = std::exchange(question_, nullptr);
  locate(0, 0, answered->cursorShownBefore ? 1 : 0);
  newLine();
  return answered->editor.text();
}

}  // namespace mvex
