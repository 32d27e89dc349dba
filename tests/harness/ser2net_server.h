#ifndef MVEX_TESTS_HARNESS_SER2NET_SERVER_H_
#define MVEX_TESTS_HARNESS_SER2NET_SERVER_H_

#include <sys/types.h>

#include <string>

#include "tests/harness/temp_dir.h"

namespace mvex::harness {

/// A real ser2net serving one device on 127.0.0.1 at two ports it picks: a telnet accepter
/// with RFC 2217 line settings and a raw TCP accepter, both without the character delay. The
/// server runs in the foreground as a child of the test and is stopped when the object goes.
class Ser2netServer {
 public:
  /// Where ser2net is installed (scripts/setup installs it).
  static constexpr const char* kProgramPath = "/usr/sbin/ser2net";

  Ser2netServer() = default;
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;
  ~Ser2netServer() { stop(); }

  /// Writes the configuration for `devicePath` and starts the server; returns once both
  /// ports accept (within 10 s). False when it could not be started; `log()` tells why.
  [[nodiscard]] bool start(const std::string& devicePath);

  /// Stops the server (SIGTERM, then SIGKILL after 5 s) and waits for it; connections drop.
  void stop();

  /// Starts the stopped server again on the same ports. False when it does not come up.
  [[nodiscard]] bool restart();

  /// The telnet (RFC 2217) port and the raw port, in decimal.
  const std::string& telnetPort() const { return telnetPort_; }
  const std::string& rawPort() const { return rawPort_; }
  /// The configuration written, and what the server printed so far.
  std::string config() const;
  std::string log() const;

 private:
  [[nodiscard]] bool launch();
  bool listening(const std::string& port) const;

  TempDir dir_;
  pid_t pid_ = -1;
  std::string telnetPort_;
  std::string rawPort_;
};

}  // namespace mvex::harness

#endif  // MVEX_TESTS_HARNESS_SER2NET_SERVER_H_
