#ifndef MVEX_CONSOLE_STATUS_CAPABILITY_H_
#define MVEX_CONSOLE_STATUS_CAPABILITY_H_

#include <string>

#include "console/termcap.h"

namespace mvex {

/// The status line as the terminal's description gives it; empty strings are absent ones.
struct StatusLine {
  std::string to;       ///< goes to the status line (ts), at its first column
  std::string from;     ///< comes back from it (fs)
  std::string disable;  ///< takes it away (ds)
  int width = -1;       ///< its width in columns (ws); -1 when the description does not say

  /// True when text can be shown there.
  [[nodiscard]] bool usable() const { return !to.empty() && !from.empty(); }
};

/// The status line of the loaded description: only when it has the flag `hs` with both `ts`
/// and `fs`; none otherwise, whatever the terminal's type suggests.
[[nodiscard]] StatusLine statusLineOf(const Termcap& termcap);

}  // namespace mvex

#endif  // MVEX_CONSOLE_STATUS_CAPABILITY_H_
