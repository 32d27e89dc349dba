#ifndef MVEX_APP_RECEIVED_LOG_H_
#define MVEX_APP_RECEIVED_LOG_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/channels.h"
#include "io/error_number.h"
#include "io/output_queue.h"
#include "io/with_reason.h"

namespace mvex {

/// The --log file: every byte taken from the line is appended, byte for byte, one write a
/// block, in every kind of session. It is written without blocking (a FIFO or a pipe that
/// stops taking bytes cannot hold the program): see OutputQueue.
class ReceivedLog final : public ReceivedWatcher {
 public:
  /// How opening the log ended.
  enum class Opened { kOpen, kCannotOpen, kNoReader, kStopped };

  /// Opens `path` for appending (made when missing). A FIFO without a reader yet is waited for
  /// in the one wait for at most `patience` (nothing: no limit): kNoReader when none came,
  /// kStopped when a stop signal came first. kCannotOpen with the system's reason when it
  /// cannot be opened. The log records nothing unless kOpen.
  [[nodiscard]] WithReason<Opened> open(
      const std::string& path, std::optional<std::chrono::steady_clock::duration> patience);

  /// Appends `block`; a failed or stalled log records nothing more (see `state`).
  void received(std::string_view block) override;

  /// Hands over what waits, within the patience.
  void finish() { queue_.finish(); }

  /// How the writing stands: anything but kOpen means bytes were lost.
  [[nodiscard]] OutputState state() const { return queue_.state(); }
  /// Why a write failed.
  [[nodiscard]] const std::string& reason() const { return queue_.reason(); }

 private:
  OutputQueue queue_;
};

/// What the board sent since the last text an --expect found: every received block is added,
/// then passed on to `next` (the log) when there is one. Each block costs work in its own size
/// and the longest text looked for, whatever came before.
class ExpectWindow final : public ReceivedWatcher {
 public:
  /// The window passes every block on to `next` (none: nullptr).
  explicit ExpectWindow(ReceivedWatcher* next) : next_(next) {}

  void received(std::string_view block) override;

  /// True when `text` occurs in the window; what came up to its end is then taken out, so
  /// that the next --expect looks only at what followed. Asked again for the same text, it
  /// looks only at what came since.
  [[nodiscard]] bool take(std::string_view text);

  /// The bytes in the window.
  [[nodiscard]] std::string_view text() const { return std::string_view(window_).substr(start_); }

 private:
  ReceivedWatcher* next_;
  std::string window_;
  std::size_t start_ = 0;       // bytes before it were taken out or dropped
  std::string lastText_;        // the text looked for last
  std::size_t searchedTo_ = 0;  // where the last search for `lastText_` started to miss
};

}  // namespace mvex

#endif  // MVEX_APP_RECEIVED_LOG_H_
