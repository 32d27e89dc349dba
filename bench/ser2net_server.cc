/*
 * Runs ser2net as a child process that serves one device as an RFC 2217 telnet port on a loopback
 * TCP port. start picks a free port, writes the YAML configuration and a log file into the given
 * directory, launches ser2net with its output in that log, then polls /proc/net/tcp until the port
 * is in the LISTEN state. port_ stays 0 until that succeeds, so portSpec is empty before a
 * successful start.
 */
#include "bench/ser2net_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "io/unique_fd.h"

namespace mvex::bench {
namespace {

// Whether the kernel lists a listening TCP socket on 127.0.0.1:`port`.
bool listensOn(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    // "  sl  local_address rem_address   st ...": state 0A is LISTEN.
    char address[64] = {};
    char remote[64] = {};
    unsigned state = 0;
    // The format skips the slot number, reads the local and remote addresses, then the state as
    // hex; lines that do not parse, such as the heading, are passed over.
    if (std::sscanf(line.c_str(), " %*[0-9]: %63s %63s %x", address, remote, &state) == 3 &&
        local == std::string(address) && state == 0x0A) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ser2netConfig(const std::string& devicePath, int port) {
  return "connection: &board\n"
         "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
         std::to_string(port) +
         "\n"
         "  connector: serialdev," +
         devicePath +
         ",9600n81,local\n"
         "  options:\n"
         "    chardelay: false\n";
}

// Binding to port 0 makes the kernel assign a free port, read back by getsockname. The probe
// socket closes on return, so the port is free only at that moment and can be taken before ser2net
// binds it.
int freeLocalPort() {
  const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the kernel picks a free one
  socklen_t length = sizeof address;
  if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

int Ser2netServer::start(const std::string& ser2netPath, const std::string& devicePath,
                         const std::string& directory) {
  const int port = freeLocalPort();
  if (port == 0) return EADDRNOTAVAIL;
  const std::string config = directory + "/ser2net.yaml";
  {
    std::ofstream out(config, std::ios::trunc);
    out << ser2netConfig(devicePath, port);
    // Flushing inside the scope catches a failed write before the stream closes and before ser2net
    // is started on the file.
    if (!out.flush()) return EIO;
  }
  const std::string logPath = directory + "/ser2net.log";
  const UniqueFd log(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log.valid()) return errno;
  const UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Launch launch;
  // In the foreground, without lock files (the benchmark owns the device) and with its own pid
  // file, so that it touches nothing outside the scratch folder.
  launch.arguments = {ser2netPath, "-n", "-u", "-c", config, "-P", directory + "/ser2net.pid"};
  launch.directory = directory;
  launch.inputFd = nothing.get();
  launch.outputFd = log.get();
  launch.errorFd = log.get();
  if (const int error = process_.start(launch); error != 0) return error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 5 ms. If the process exits or 5 s pass first, it is stopped and ETIMEDOUT
  // returned, leaving port_ at 0.
  while (!listensOn(port)) {
    if (process_.poll() || std::chrono::steady_clock::now() >= deadline) {
      process_.stop(500);
      return ETIMEDOUT;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  port_ = port;
  return 0;
}

std::string Ser2netServer::portSpec() const {
  return port_ == 0 ? std::string() : "rfc2217://127.0.0.1:" + std::to_string(port_);
}

}  // namespace mvex::bench
