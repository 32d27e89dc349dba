#ifndef MVEX_IO_OUTPUT_QUEUE_H_
#define MVEX_IO_OUTPUT_QUEUE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/pending_bytes.h"
#include "io/unique_fd.h"

namespace mvex {

/// How an OutputQueue stands.
enum class OutputState {
  kOpen,      ///< every byte so far was taken or waits within the bound
  kFailed,    ///< a write failed; `reason` says why; later bytes are dropped
  kTimedOut,  ///< the descriptor took nothing for the whole patience; later bytes are dropped
  kStopped,   ///< a stop signal ended a wait for room; the bytes waiting stay
};

/// Bytes for a descriptor that may stop taking them (a pipe, a FIFO, a terminal): each write
/// hands over what the descriptor takes without blocking and keeps the rest, at most `limit`
/// bytes. Only a write that would keep more waits for room, in the program's one wait, while
/// the descriptor takes bytes at all; no progress for `patience` gives up (kTimedOut), a stop
/// signal (stopFromSignal) ends the wait (kStopped). A regular file is written as it comes.
class OutputQueue {
 public:
  /// At most this many bytes wait by default.
  static constexpr std::size_t kDefaultLimit = 64 * 1024;

  /// A queue for nothing yet: bytes are dropped until `attach`.
  explicit OutputQueue(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  /// Writes to `fd` from now on (not owned; it must outlive the queue). A pipe, FIFO or
  /// terminal is opened again without blocking (its own open file description, so the flags
  /// others share stay as they are); a socket, which cannot be opened again, is written with
  /// send(2) and MSG_DONTWAIT, which leaves its flags alone too.
  void attach(int fd, std::optional<std::chrono::steady_clock::duration> patience);

  /// Writes to `fd`, which this queue owns from now on and which is non-blocking already.
  void adopt(UniqueFd fd, std::optional<std::chrono::steady_clock::duration> patience);

  /// Queues `bytes` and hands over what the descriptor takes; waits for room only when more
  /// than the limit would wait. Does nothing once the queue failed or timed out.
  void write(std::string_view bytes);

  /// Hands over what waits, waiting for room as `write` does, until nothing waits.
  void finish();

  /// The descriptor to wait on (POLLOUT) while bytes wait; -1 when none wait.
  [[nodiscard]] int waitFd() const;
  /// Hands over what the descriptor takes now without waiting.
  void writeOut();

  [[nodiscard]] OutputState state() const { return state_; }
  /// Why the queue failed (the system's message); empty otherwise.
  [[nodiscard]] const std::string& reason() const { return reason_; }
  /// Bytes waiting.
  [[nodiscard]] std::size_t waiting() const { return pending_.size(); }

 private:
  bool takeSome();
  void waitForRoom(std::size_t leave);

  std::size_t limit_;
  int fd_ = -1;
  bool socket_ = false;  // fd_ is a socket written with send(MSG_DONTWAIT)
  UniqueFd own_;
  std::optional<std::chrono::steady_clock::duration> patience_;
  PendingBytes pending_{SIZE_MAX};  // bounded by `limit_` through the waits for room
  OutputState state_ = OutputState::kOpen;
  std::string reason_;
};

}  // namespace mvex

#endif  // MVEX_IO_OUTPUT_QUEUE_H_
