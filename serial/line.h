#ifndef MVEX_SERIAL_LINE_H_
#define MVEX_SERIAL_LINE_H_

#include <string>
#include <string_view>

#include "io/error_number.h"
#include "serial/line_read.h"

namespace mvex {

/// The line to the board as the application uses it once it is open: received bytes in
/// blocks, text to send, and the descriptor the program's one wait watches.
class Line {
 public:
  virtual ~Line() = default;

  /// Appends every received byte waiting right now (as many as `limit` allows) to `out`,
  /// never waiting. A hang-up or failure is reported as such, never as "nothing".
  [[nodiscard]] virtual LineRead read(std::string& out, size_t limit) = 0;

  /// Hands `text` to the line without waiting for room: ErrorNumber::kSuccess when every byte was
  /// taken, ErrorNumber::kInputOutput when only some or none were (the rest is dropped),
  /// ErrorNumber::kBadCall when closed.
  [[nodiscard]] virtual ErrorNumber writeText(std::string_view text) = 0;

  /// Hands the line as much of `text` as it takes now without waiting, in order, and keeps the
  /// rest for the caller: returns how many bytes it took (0 when closed or full). This one
  /// hands the bytes over one at a time; a line that can tell how much a write took does better.
  [[nodiscard]] virtual size_t writeSome(std::string_view text) {
    size_t taken = 0;
    while (taken < text.size() && writeText(text.substr(taken, 1)) == ErrorNumber::kSuccess) {
      ++taken;
    }
    return taken;
  }

  /// The descriptor to wait on for received bytes (and room to write); -1 when closed.
  [[nodiscard]] virtual int waitFd() const = 0;

  /// True while bytes the line took are still queued in the program, to go out when the
  /// descriptor can be written.
  [[nodiscard]] virtual bool wantsWrite() const { return false; }

  /// Sends what is queued in the program, as far as the descriptor takes it now.
  virtual void flush() {}

  /// True once per connection when the far end refused the line settings asked for and keeps
  /// its own (a network server without COM-PORT-OPTION), so that the user is told once.
  [[nodiscard]] virtual bool takeSettingsRefused() { return false; }
};

}  // namespace mvex

#endif  // MVEX_SERIAL_LINE_H_
