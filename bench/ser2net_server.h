#ifndef MVEX_BENCH_SER2NET_SERVER_H_
#define MVEX_BENCH_SER2NET_SERVER_H_

#include <string>

#include "bench/child_process.h"

namespace mvex::bench {

/// The configuration that serves `devicePath` at 9600 baud as an RFC 2217 telnet port on
/// 127.0.0.1:`port`. Modem lines are ignored (a pseudo-terminal has none) and the character
/// delay is off: by default ser2net holds device data back for the time of two characters, or
/// at least 1 ms, to gather it into fewer network packets, which would be measured as latency.
std::string ser2netConfig(const std::string& devicePath, int port);

/// A free TCP port of 127.0.0.1 at this moment, or 0 when none could be found.
int freeLocalPort();

/// One ser2net process serving one device; stops it when destroyed.
class Ser2netServer {
 public:
  /// Starts the ser2net at `ser2netPath` serving `devicePath` on a free port of 127.0.0.1, with
  /// its configuration and log in `directory`, and waits (at most 5 s) until it listens. Returns
  /// 0, ETIMEDOUT when it never listened, or an errno; no server runs on failure.
  [[nodiscard]] int start(const std::string& ser2netPath, const std::string& devicePath,
                          const std::string& directory);

  /// The port to give mvexterm: "rfc2217://127.0.0.1:PORT"; empty before a successful start.
  std::string portSpec() const;

  /// Whether the server still runs.
  bool running() { return !process_.poll(); }

 private:
  ChildProcess process_;
  int port_ = 0;
};

}  // namespace mvex::bench

#endif  // MVEX_BENCH_SER2NET_SERVER_H_
