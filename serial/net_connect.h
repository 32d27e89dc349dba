#ifndef MVEX_SERIAL_NET_CONNECT_H_
#define MVEX_SERIAL_NET_CONNECT_H_

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "io/error_number.h"
#include "io/unique_fd.h"
#include "io/with_reason.h"
#include "serial/net_address.h"

namespace mvex {

/// One address a host name stood for, as the socket calls take it.
struct SocketAddress {
  int family = AF_UNSPEC;
  sockaddr_storage storage{};
  socklen_t length = 0;
};

/// The one address of a unix:PATH `address`, at once; else looks the host and port of `address`
/// up (getaddrinfo, TCP only; this may wait for the
/// name service). Returns ErrorNumber::kSuccess with the addresses in `found` in the order to
/// try, or ErrorNumber::kCannotOpen with the reason ("no such host", else the resolver's message
/// in lower case) and `found` empty.
[[nodiscard]] OpenResult resolveNetAddress(const NetAddress& address,
                                           std::vector<SocketAddress>& found);

/// The short text a failed connect or socket call is reported with: "connection refused",
/// "timed out", else strerror(`error`) in lower case.
std::string connectFailureText(int error);

/// Where a non-blocking connect stands.
enum class ConnectStep { kConnecting, kConnected, kFailed };

/// A TCP connection being made without waiting: a non-blocking, close-on-exec socket tries
/// each address in turn. While `step()` is kConnecting, the caller waits for `fd()` to become
/// writable (poll POLLOUT) and then calls `advance()`.
class TcpConnect {
 public:
  TcpConnect() = default;

  /// Drops any connect under way and starts one to `addresses`, first to last. Returns the
  /// step reached at once: loopback connects often finish or fail right away.
  ConnectStep start(std::vector<SocketAddress> addresses);

  /// Finishes the connect under way once its socket is writable (SO_ERROR tells how it
  /// went); on failure moves on to the next address. Does nothing unless connecting.
  ConnectStep advance();

  /// The current step; kFailed also before the first start.
  ConnectStep step() const { return step_; }

  /// The socket to wait on while connecting, -1 otherwise.
  int fd() const { return step_ == ConnectStep::kConnecting ? socket_.get() : -1; }

  /// The reason of the last failure (empty while none failed).
  const std::string& reason() const { return reason_; }

  /// Hands over the connected socket (non-blocking, close-on-exec, TCP_NODELAY on); leaves
  /// this object failed and empty. An empty descriptor unless `step()` is kConnected.
  UniqueFd takeSocket();

 private:
  ConnectStep tryFrom(std::size_t index);
  ConnectStep connected();
  void failed(int error);

  std::vector<SocketAddress> addresses_;
  std::size_t next_ = 0;
  UniqueFd socket_;
  ConnectStep step_ = ConnectStep::kFailed;
  std::string reason_;
};

/// Resolves `address` and connects to it, waiting at most `limit` in all for the connect
/// (the name lookup comes before and is bounded by the resolver's own time-outs). For start-up
/// only; the program's loop uses `TcpConnect`. Returns ErrorNumber::kSuccess with `socket`
/// connected and the resolved addresses in `found` (kept for reconnecting), or
/// ErrorNumber::kCannotOpen with the reason ("no such host", "connection refused", "timed out",
/// ...) and `socket` empty.
[[nodiscard]] OpenResult connectWithin(const NetAddress& address, std::chrono::milliseconds limit,
                                       UniqueFd& socket, std::vector<SocketAddress>& found);

}  // namespace mvex

#endif  // MVEX_SERIAL_NET_CONNECT_H_
