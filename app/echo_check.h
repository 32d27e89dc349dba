#ifndef MVEX_APP_ECHO_CHECK_H_
#define MVEX_APP_ECHO_CHECK_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mvex {

/// Where the echo check stands after the bytes it was given.
enum class EchoVerdict {
  kAwaiting,    ///< every byte received was the echo due; echoes are still to come
  kAllEchoed,   ///< the last byte sent was echoed: what follows is the board's answer
  kUnexpected,  ///< the board sent a byte other than the echo due (see EchoCheck::surprise)
};

/// A received byte that was not the echo due.
struct EchoSurprise {
  int64_t byteNumber = 0;  ///< the number (from 1) of the byte whose echo was due
  char received = 0;       ///< what came instead
  char expected = 0;       ///< the byte whose echo was due
};

/// The echo check of one Load, without any I/O: the bytes sent go in as they are sent, the bytes
/// received go in as they are read, and the received bytes are compared in order with the bytes
/// sent, so neither how the reads were split nor whether a byte came before the next one went
/// out changes the verdict (a byte that comes while no echo is awaited is compared with the
/// next byte sent). A CR's echo may be CR LF. The first byte that is not the echo due settles
/// the verdict for good; once the last byte was sent (see lastSent) and echoed, whatever
/// follows is not looked at.
class EchoCheck {
 public:
  /// `byte` went to the board; its echo is due after those of the bytes sent before it.
  void sent(char byte);
  /// No byte is sent after the ones given so far.
  void lastSent();

  /// Takes the received bytes in order and returns the verdict after them.
  EchoVerdict take(std::string_view received);

  /// The verdict so far.
  [[nodiscard]] EchoVerdict verdict() const;
  /// Bytes sent whose echo has not come.
  [[nodiscard]] std::size_t awaiting() const { return awaited_.size(); }
  /// Echoes that came, in order.
  [[nodiscard]] int64_t echoed() const { return echoed_; }
  /// The number (from 1) of the oldest byte whose echo is awaited.
  [[nodiscard]] int64_t nextEchoNumber() const { return echoed_ + 1; }
  /// The byte that was not the echo due; none unless the verdict is kUnexpected.
  [[nodiscard]] const std::optional<EchoSurprise>& surprise() const { return surprise_; }

 private:
  std::deque<char> awaited_;
  std::string early_;  // received while no echo was awaited, compared with what is sent next
  int64_t echoed_ = 0;
  bool afterCr_ = false;
  bool lastSent_ = false;
  std::optional<EchoSurprise> surprise_;
};

/// A byte as the Load's lines show it: a printable one in double quotes, any other as 0xHH.
[[nodiscard]] std::string shownByte(char byte);

/// The line that stops an upload at `surprise`: "Upload stopped at byte N: the board sent X where
/// the echo of Y was due.".
[[nodiscard]] std::string surpriseLine(const EchoSurprise& surprise);

}  // namespace mvex

#endif  // MVEX_APP_ECHO_CHECK_H_
