/*
 * Runs ser2net as a child process serving one device on two loopback ports. start picks the ports
 * and writes a YAML config into the temporary directory with an RFC 2217 telnet connection and a
 * raw TCP connection to that device. launch then forks and execs the server with its output in a
 * log file, and waits until the kernel shows both ports listening. restart reuses that config and
 * those ports, so start must run first. stop ends the child with SIGTERM, then SIGKILL, reaps it
 * and clears pid_, so calling it again does nothing.
 */
#include "tests/harness/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "io/unique_fd.h"
#include "tests/harness/deadline.h"
#include "tests/harness/file_text.h"

namespace mvex::harness {
namespace {

using std::chrono::milliseconds;

// A port on 127.0.0.1 free right now: taken by the system for a moment and given back.
std::string freeLoopbackPort() {
  // Binding to port 0 lets the kernel choose a port, and getsockname reads the choice back. The
  // socket is closed on return, so the port is free for ser2net to bind. Any failure gives "",
  // which start rejects.
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!socket.valid() || bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "";
  }
  return std::to_string(ntohs(address.sin_port));
}

// The serial side as a board's line is set: 9600 8N1, modem lines ignored. Clients of the
// telnet port change the rate and the rest with their RFC 2217 requests.
std::string connectionText(const char* alias, const std::string& accepter,
                           const std::string& devicePath) {
  // The alias after & names the connection. Both connections get the same device and line settings
  // and differ only in their accepter.
  return std::string("connection: &") + alias + "\n" +  //
         "  accepter: " + accepter + "\n" +             //
         "  connector: serialdev," + devicePath + ",9600n81,local\n" +
         "  options:\n"
         "    chardelay: false\n"
         "    kickolduser: true\n";
}

}  // namespace

bool Ser2netServer::start(const std::string& devicePath) {
  if (!dir_.ok()) return false;
  telnetPort_ = freeLoopbackPort();
  rawPort_ = freeLoopbackPort();
  // Each port comes from its own socket that is closed before the next is opened, so the kernel
  // may hand out the same number twice. Two accepters cannot share one port.
  if (telnetPort_.empty() || rawPort_.empty() || telnetPort_ == rawPort_) return false;
  std::ofstream config(dir_.file("ser2net.yaml"));
  config << "%YAML 1.1\n---\n"
         << connectionText("telnet", "telnet(rfc2217),tcp,127.0.0.1," + telnetPort_, devicePath)
         << connectionText("raw", "tcp,127.0.0.1," + rawPort_, devicePath);
  config.close();
  // Checking the stream after close also catches errors that were raised while flushing.
  if (!config) return false;
  return launch();
}

bool Ser2netServer::restart() {
  stop();
  return launch();
}

bool Ser2netServer::launch() {
  const std::string configPath = dir_.file("ser2net.yaml");
  const std::string pidPath = dir_.file("ser2net.pid");
  const std::string logPath = dir_.file("ser2net.log");
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      (void)dup2(log, STDOUT_FILENO);
      (void)dup2(log, STDERR_FILENO);
    }
    // Stdin comes from /dev/null so the server never reads the test's terminal.
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) (void)dup2(nothing, STDIN_FILENO);
    execl(kProgramPath, "ser2net", "-n", "-d", "-u", "-P", pidPath.c_str(), "-c",
          configPath.c_str(), static_cast<char*>(nullptr));
    // This runs only if exec failed. _exit skips the copied parent's exit handlers and stream
    // buffers, and the parent's WNOHANG wait then sees the child gone.
    _exit(127);
  }
  pid_ = pid;
  const Deadline deadline(std::chrono::seconds(10));
  while (!deadline.passed()) {
    if (listening(telnetPort_) && listening(rawPort_)) return true;
    int status = 0;
    // A child that exited early, for example on a bad config, ends the wait at once. Clearing pid_
    // keeps stop from signalling a process that has already been reaped.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(milliseconds(deadline.nextSlice(milliseconds(10))));
  }
  return false;
}

// Reads the kernel's table of TCP sockets, so that waiting for the server does not open a
// session with it (which would open the device).
bool Ser2netServer::listening(const std::string& port) const {
  char wanted[8];
  // The tables print the local port as four uppercase hex digits, e.g. 8080 becomes "1F90". State
  // 0A is LISTEN. Both the IPv4 and IPv6 tables are searched.
  std::snprintf(wanted, sizeof wanted, "%04X", static_cast<unsigned>(std::stoul(port)));
  constexpr const char* kListenState = "0A";
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(readFile(table).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // The last colon separates the port from the hex address. The table's header line never
      // matches the port and state.
      const std::size_t colon = local.rfind(':');
      if (colon != std::string::npos && local.substr(colon + 1) == wanted &&
          state == kListenState) {
        return true;
      }
    }
  }
  return false;
}

void Ser2netServer::stop() {
  if (pid_ < 0) return;
  (void)kill(pid_, SIGTERM);
  const Deadline deadline(std::chrono::seconds(5));
  int status = 0;
  // A result of 0 means the child still runs. Its pid (reaped) or -1 ends the loop.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (deadline.passed()) {
      (void)kill(pid_, SIGKILL);
      (void)waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  pid_ = -1;
}

std::string Ser2netServer::config() const {
  return readFile(dir_.file("ser2net.yaml")).value_or("");
}

std::string Ser2netServer::log() const { return readFile(dir_.file("ser2net.log")).value_or(""); }

}  // namespace mvex::harness
