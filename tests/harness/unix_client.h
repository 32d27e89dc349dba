#ifndef MVEX_TESTS_HARNESS_UNIX_CLIENT_H_
#define MVEX_TESTS_HARNESS_UNIX_CLIENT_H_

#include <chrono>
#include <string>
#include <string_view>

#include "io/unique_fd.h"

namespace mvex::harness {

/// A client of a session socket, as a rig or a viewer is: connects to a UNIX stream socket,
/// sends bytes and collects what comes, every wait with a deadline.
class UnixClient {
 public:
  /// Connects to the socket at `path`; connected() tells whether it did.
  explicit UnixClient(const std::string& path);

  bool connected() const { return socket_.valid(); }
  /// Sends every byte of `bytes` (waits up to 10 s for room). Returns whether all went.
  bool send(std::string_view bytes);
  /// Collects what is waiting, without blocking.
  void pump();
  /// Collects until `count` bytes came in all, the end came or `timeout` passed; whether they did.
  [[nodiscard]] bool waitReceived(size_t count, std::chrono::milliseconds timeout);
  /// Collects until the other side ends the stream or `timeout` passed; whether it ended.
  [[nodiscard]] bool waitEnd(std::chrono::milliseconds timeout);
  /// Every byte collected so far.
  const std::string& received() const { return received_; }
  /// Whether the other side ended the stream (or the connection failed).
  bool ended() const { return ended_; }
  /// Closes the connection.
  void close() { socket_.reset(); }

 private:
  // One poll of at most `sliceMs` and the reads it allows.
  void collect(int sliceMs);

  UniqueFd socket_;
  std::string received_;
  bool ended_ = false;
};

}  // namespace mvex::harness

#endif  // MVEX_TESTS_HARNESS_UNIX_CLIENT_H_
