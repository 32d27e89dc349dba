// The console's questions: one line, edited in place, fed one key at a time.

#include <optional>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/console_question.h"

namespace mvex {

using editor_keys::kEnter;
using editor_keys::kLineFeed;

Console::~Console() = default;

void Console::promptLine(std::string_view prompt) {
  if (!prompt.empty()) print(prompt);
  question_ = std::make_unique<Question>(*this, screenRows(), screenColumns());
  if (plain()) return;
  question_->cursorShownBefore = cursorShown_;
  locate(0, 0, 0);
  locate(0, 0, 1);
  question_->editor.syncPosition();
}

std::optional<std::string> Console::answerKey(int key) {
  if (!question_) return std::nullopt;
  if (plain()) {
    if (key != kLineFeed && key != kEnter) {
      question_->plainLine.push_back(static_cast<char>(key));
      return std::nullopt;
    }
    const std::unique_ptr<Question> answered = std::exchange(question_, nullptr);
    return answered->plainLine;
  }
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
