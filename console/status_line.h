#ifndef MVEX_CONSOLE_STATUS_LINE_H_
#define MVEX_CONSOLE_STATUS_LINE_H_

// The terminal's status line: a place apart from the screen's cells (a status row of its own,
// or the window's title) that some terminal descriptions name. Text shown there never touches
// what the screen shows.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/status_capability.h"
#include "console/termcap.h"

namespace mvex {

/// The status line of a description and the text shown there: the bytes that show, take away
/// and give back that text. Writes nothing itself.
class StatusText {
 public:
  /// No status line: every text gives no bytes.
  StatusText() = default;
  /// The status line `line` (statusLineOf), nothing shown there yet.
  explicit StatusText(StatusLine line) : line_(std::move(line)) {}

  /// True when the description has a status line that text can be shown on.
  [[nodiscard]] bool usable() const { return line_.usable(); }

  /// The bytes that show `text`, expanded with `termcap`: printable ASCII kept and any other
  /// byte as '?', cut at the line's width, padded with blanks over a longer text shown before.
  /// Empty without a status line. Notes the text's length and that a text is shown.
  [[nodiscard]] std::string showBytes(const Termcap& termcap, std::string_view text);

  /// The bytes that take away what was shown: `ds` where the description has it, else an empty
  /// text (what was there before cannot be read back). Empty without a status line. Changes
  /// nothing, so the same bytes can be prepared for a give-back before they are needed.
  [[nodiscard]] std::string clearBytes(const Termcap& termcap) const;

  /// What a give-back must write for the status line: clearBytes while text is shown there,
  /// nothing otherwise.
  [[nodiscard]] std::string giveBackBytes(const Termcap& termcap) const;

  /// True while text shown there was not taken away yet.
  [[nodiscard]] bool shown() const { return shown_; }

  /// Notes that the text shown was taken away; `written` when the bytes that take it away were
  /// written, so that the next text needs no blanks over it.
  void cleared(bool written);

 private:
  StatusLine line_;
  bool shown_ = false;  // text was shown and is not taken away yet
  size_t length_ = 0;   // the length of the text last shown
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_STATUS_LINE_H_
