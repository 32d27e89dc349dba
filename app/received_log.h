#ifndef MVEX_APP_RECEIVED_LOG_H_
#define MVEX_APP_RECEIVED_LOG_H_

#include <string>
#include <string_view>

#include "app/app_state.h"
#include "io/error_number.h"
#include "io/unique_fd.h"
#include "io/with_reason.h"

namespace mvex {

/// The --log file: every byte taken from the line is appended, byte for byte, one write a
/// block, in every kind of session.
class ReceivedLog final : public ReceivedWatcher {
 public:
  /// Opens `path` for appending (made when missing). kCannotOpen when it cannot be opened, with
  /// the system's reason; the log then stays closed and records nothing.
  [[nodiscard]] OpenResult open(const std::string& path);

  /// Appends `block`; a failed write loses that block alone.
  void received(std::string_view block) override;

 private:
  UniqueFd fd_;
};

/// What the board sent since the last text an --expect found: every received block is added,
/// then passed on to `next` (the log) when there is one.
class ExpectWindow final : public ReceivedWatcher {
 public:
  /// The window passes every block on to `next` (none: nullptr).
  explicit ExpectWindow(ReceivedWatcher* next) : next_(next) {}

  void received(std::string_view block) override;

  /// True when `text` occurs in the window; what came up to its end is then taken out, so
  /// that the next --expect looks only at what followed.
  [[nodiscard]] bool take(std::string_view text);

  /// The bytes in the window.
  [[nodiscard]] const std::string& text() const { return window_; }

 private:
  ReceivedWatcher* next_;
  std::string window_;
};

}  // namespace mvex

#endif  // MVEX_APP_RECEIVED_LOG_H_
