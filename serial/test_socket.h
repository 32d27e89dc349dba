#ifndef MVEX_SERIAL_TEST_SOCKET_H_
#define MVEX_SERIAL_TEST_SOCKET_H_

#include <string>

#include "io/unique_fd.h"

namespace mvex {

/// A TCP server on 127.0.0.1 standing in for a serial-to-network server in tests.
struct TestListener {
  UniqueFd socket;
  std::string port;  ///< the port the system picked, in decimal
};

/// Listens on 127.0.0.1 at a port the system picks, with room for `backlog` connections not
/// yet accepted. Returns false (and leaves `listener` empty) when that fails.
[[nodiscard]] bool listenOnLoopback(TestListener& listener, int backlog = 4);

/// A local port nobody listens on right now (taken and given back at once).
std::string unusedLoopbackPort();

/// Accepts the next connection within five seconds; the returned socket is non-blocking.
/// Empty when none came.
UniqueFd acceptWithin(const TestListener& listener);

/// Closes `socket` with a reset instead of an orderly end.
void resetConnection(UniqueFd& socket);

}  // namespace mvex

#endif  // MVEX_SERIAL_TEST_SOCKET_H_
