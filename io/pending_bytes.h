#ifndef MVEX_IO_PENDING_BYTES_H_
#define MVEX_IO_PENDING_BYTES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace mvex {

/// How a write-out of pending bytes ended.
enum class PendingWrite {
  kAllWritten,  ///< nothing waits any more
  kWaiting,     ///< the descriptor took no more without blocking; the rest waits
  kFailed,      ///< the descriptor failed (its errno in `PendingBytes::lastError`)
};

/// Bytes on their way to a non-blocking descriptor that may not take them at once: a socket, a
/// pipe, a pseudo-terminal. They are written in order until the descriptor would block, and the
/// rest waits for the next write-out. The queue never holds more than its limit: bytes that
/// would go beyond it are refused whole, so a peer that stops taking them costs bounded memory.
class PendingBytes {
 public:
  /// A queue that holds at most `limit` bytes.
  explicit PendingBytes(std::size_t limit) : limit_(limit) {}

  /// Adds `bytes` at the end. False, and nothing added, when they would make the queue hold
  /// more than its limit.
  [[nodiscard]] bool add(std::string_view bytes);

  /// Writes waiting bytes to `fd` with write(2) until it would block, going on after
  /// interrupted and short writes. On kFailed the bytes not written stay in the queue.
  [[nodiscard]] PendingWrite writeTo(int fd);
  /// As writeTo, with send(2) on socket `fd`, so that a peer that went away gives EPIPE
  /// rather than SIGPIPE; `flags` are added to send's (MSG_DONTWAIT: this call does not block
  /// on a socket whose flags say it may, and the flags stay as they are for whoever shares it).
  [[nodiscard]] PendingWrite sendTo(int fd, int flags = 0);

  /// The number of bytes waiting.
  [[nodiscard]] std::size_t size() const { return bytes_.size() - start_; }
  /// True while nothing waits.
  [[nodiscard]] bool empty() const { return size() == 0; }
  /// The most bytes the queue holds.
  [[nodiscard]] std::size_t limit() const { return limit_; }
  /// The errno of the last failed write-out; 0 before any failure.
  [[nodiscard]] int lastError() const { return lastError_; }
  /// Forgets every waiting byte and gives the memory back.
  void clear();

 private:
  template <typename WriteCall>
  PendingWrite writeOut(WriteCall call);

  std::size_t limit_;
  std::string bytes_;
  std::size_t start_ = 0;  // bytes_[0, start_) are written already
  int lastError_ = 0;
};

}  // namespace mvex

#endif  // MVEX_IO_PENDING_BYTES_H_
