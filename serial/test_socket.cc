/*
 * Gives tests a real TCP peer on the loopback address: a listener on a port the system picks, a
 * port with no listener, an accept with a time limit, and a close by reset.
 */
#include "serial/test_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace mvex {

bool listenOnLoopback(TestListener& listener, int backlog) {
  // Cleared first, so that any failure below leaves the listener empty.
  listener.socket.reset();
  listener.port.clear();
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port makes bind take a free one; getsockname then reads back which.
  if (bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket.get(), backlog) != 0 ||
      getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  listener.port = std::to_string(ntohs(address.sin_port));
  listener.socket = std::move(socket);
  return true;
}

std::string unusedLoopbackPort() {
  TestListener listener;
  if (!listenOnLoopback(listener)) return "1";
  return listener.port;  // the listener closes here, so nobody listens there any more
}

UniqueFd acceptWithin(const TestListener& listener) {
  pollfd ready{listener.socket.get(), POLLIN, 0};
  // Waits at most 5000 ms for a pending connection; a timeout or error gives an empty socket.
  if (poll(&ready, 1, 5000) != 1) return UniqueFd();
  return UniqueFd(accept4(listener.socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

void resetConnection(UniqueFd& socket) {
  // Lingering on with a zero timeout makes the close discard unsent data and send a reset.
  const linger abort{1, 0};
  (void)setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);  // best effort
  socket.reset();
}

}  // namespace mvex
