#ifndef MVEX_APP_SCRIPTED_PARTS_H_
#define MVEX_APP_SCRIPTED_PARTS_H_

// A scripted terminal and a scripted line for table tests of the application's logic: keys,
// lines and received bytes are queued by the test, and what was shown and sent is recorded.

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/line_keeper.h"
#include "console/user_terminal.h"
#include "io/unique_fd.h"
#include "serial/line.h"

namespace mvex {

/// Records what is shown; keys and prompted lines come from queues. Cursor movements are
/// recorded as "<row,column>" so that a test sees where they went.
class ScriptedTerminal final : public UserTerminal {
 public:
  std::string shown;
  std::deque<KeyString> keys;
  std::deque<std::string> lines;
  int prints = 0;
  int handovers = 0;
  /// The terminal counts as gone once every queued key was taken.
  bool goneWhenKeysRunOut = false;
  /// What unknownTerminalType reports.
  std::string unknownType;
  /// Every status shown, in order; an empty entry where it was taken away.
  std::vector<std::string> status;

  void print(std::string_view text) override {
    shown += text;
    ++prints;
  }
  void newLine() override { shown += "\n"; }
  void skipColumns(int n) override { shown += "<+" + std::to_string(n) + ">"; }
  /// Called at every question of where the cursor is: cursorRow, cursorColumn, and a locate
  /// that keeps a coordinate (the console asks the terminal for it).
  std::function<void()> onCursorQuery;

  void locate(int row, int column, int) override {
    if ((row == 0 || column == 0) && onCursorQuery) onCursorQuery();
    shown += "<" + std::to_string(row) + "," + std::to_string(column) + ">";
  }
  int cursorRow() override {
    if (onCursorQuery) onCursorQuery();
    return 5;
  }
  int cursorColumn() override {
    if (onCursorQuery) onCursorQuery();
    return 3;
  }
  /// The next queued key; once they ran out while a question is open, the Enter that answers
  /// it with the next queued line (with none left, an empty line, unless the terminal counts
  /// as gone: then no Enter comes and the question is never answered).
  KeyString readKey() override {
    if (keys.empty()) return enterDue() ? KeyString(1, '\r') : KeyString();
    KeyString key = keys.front();
    keys.pop_front();
    return key;
  }
  void awaitAnyKey() override { (void)readKey(); }
  void promptLine(std::string_view prompt) override {
    shown += prompt;
    questionOpen_ = true;
  }
  /// Enter answers with the next queued line; other keys are typed into nothing.
  std::optional<std::string> answerKey(int key) override {
    if (!questionOpen_ || key != '\r') return std::nullopt;
    questionOpen_ = false;
    std::string line;
    if (!lines.empty()) {
      line = lines.front();
      lines.pop_front();
    }
    shown += line + "\n";
    return line;
  }
  TerminalHandover& handover() override { return handover_; }
  int keyFd() override { return -1; }
  std::optional<TimePoint> keyDeadline() override {
    return keys.empty() && !enterDue() ? std::nullopt : std::optional(Clock::now());
  }
  bool gone() override { return goneWhenKeysRunOut && keys.empty(); }
  std::string unknownTerminalType() override { return unknownType; }
  void showStatus(std::string_view text) override { status.emplace_back(text); }
  void clearStatus() override { status.emplace_back(); }

 private:
  bool enterDue() { return questionOpen_ && (!lines.empty() || !gone()); }

  bool questionOpen_ = false;
  class CountingHandover final : public TerminalHandover {
   public:
    explicit CountingHandover(int& count) : count_(count) {}
    void suspend() override { ++count_; }
    void resume() override {}

   private:
    int& count_;
  };
  CountingHandover handover_{handovers};
};

/// Received bytes come from `feed`, a block per read; its descriptor is readable while a
/// block waits. What the application sends is recorded in `sent`.
class ScriptedLine final : public Line {
 public:
  std::string sent;
  std::deque<std::string> blocks;
  LineEvent endEvent = LineEvent::kNothing;  ///< what a read reports once the blocks are used
  int reads = 0;

  ScriptedLine() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      readEnd_.reset(ends[0]);
      writeEnd_.reset(ends[1]);
    }
  }
  void feed(std::string block) {
    blocks.push_back(std::move(block));
    (void)::write(writeEnd_.get(), "x", 1);
  }
  /// Blocks the board sends once the program wrote something: the answer to a request, which
  /// the program can read only after asking.
  void answerNextWrite(std::string block) { answers_.push_back(std::move(block)); }
  /// The line ends with `event` once the program wrote something, after the answers.
  void endAfterAnswers(LineEvent event) { endAfterWrite_ = event; }
  /// The line reports `event` from now on, and its descriptor stays ready, as a hung-up
  /// device's does.
  void end(LineEvent event) {
    endEvent = event;
    writeEnd_.reset();
  }
  /// The line works again, as a reopened device does.
  void reopen() {
    endEvent = LineEvent::kNothing;
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      readEnd_.reset(ends[0]);
      writeEnd_.reset(ends[1]);
    }
  }
  LineRead read(std::string& out, size_t limit) override {
    ++reads;
    char drain[64];
    while (::read(readEnd_.get(), drain, sizeof drain) > 0) {
    }
    if (blocks.empty()) return {endEvent, endEvent == LineEvent::kFailed ? 5 : 0};
    std::string& block = blocks.front();
    const size_t take = std::min(limit, block.size());
    out += block.substr(0, take);
    block.erase(0, take);
    if (block.empty()) blocks.pop_front();
    if (!blocks.empty()) (void)::write(writeEnd_.get(), "x", 1);
    return {LineEvent::kBytes, 0};
  }
  ErrorNumber writeText(std::string_view text) override {
    sent += text;
    for (std::string& block : answers_) feed(std::move(block));
    answers_.clear();
    if (endAfterWrite_) end(*std::exchange(endAfterWrite_, std::nullopt));
    return ErrorNumber::kSuccess;
  }
  int waitFd() const override { return readEnd_.get(); }

 private:
  std::deque<std::string> answers_;
  std::optional<LineEvent> endAfterWrite_;
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

/// A keeper whose line comes back when the test says so; its watch is a pipe the test makes
/// readable with `comeBack`.
class ScriptedKeeper final : public LineKeeper {
 public:
  int losses = 0;
  bool back = false;

  ScriptedKeeper() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      readEnd_.reset(ends[0]);
      writeEnd_.reset(ends[1]);
    }
  }
  void comeBack() {
    back = true;
    (void)::write(writeEnd_.get(), "x", 1);
  }
  void lost(TimePoint) override { ++losses; }
  int watchFd() override { return readEnd_.get(); }
  std::optional<TimePoint> retryAt() override { return std::nullopt; }
  bool tryBack(TimePoint) override {
    char drain[8];
    while (::read(readEnd_.get(), drain, sizeof drain) > 0) {
    }
    return std::exchange(back, false);
  }
  const std::string& name() const override { return name_; }

 private:
  std::string name_ = "/dev/ttyBOARD";
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

}  // namespace mvex

#endif  // MVEX_APP_SCRIPTED_PARTS_H_
