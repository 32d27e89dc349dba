#include "serial/net_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace mvex {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Latency matters more than packet count: one key must reach the board at once.
void setNoDelay(int fd) {
  const int on = 1;
  // Without it the line still works, only with small delays; nothing to report.
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

OpenResult resolveNetAddress(const NetAddress& address, std::vector<SocketAddress>& found) {
  found.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int status = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &list);
  if (status != 0) {
    const int error = errno;
    if (status == EAI_NONAME || status == EAI_NODATA || status == EAI_FAIL) {
      return {ErrorNumber::kCannotOpen, "no such host"};
    }
    if (status == EAI_SYSTEM) return {ErrorNumber::kCannotOpen, lowerCase(std::strerror(error))};
    return {ErrorNumber::kCannotOpen, lowerCase(gai_strerror(status))};
  }
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress one;
    one.family = entry->ai_family;
    std::memcpy(&one.storage, entry->ai_addr, entry->ai_addrlen);
    one.length = entry->ai_addrlen;
    found.push_back(one);
  }
  freeaddrinfo(list);
  if (found.empty()) return {ErrorNumber::kCannotOpen, "no such host"};
  return {};
}

std::string connectFailureText(int error) {
  switch (error) {
    case ECONNREFUSED:
      return "connection refused";
    case ETIMEDOUT:
      return "timed out";
    default:
      return lowerCase(std::strerror(error));
  }
}

ConnectStep TcpConnect::start(std::vector<SocketAddress> addresses) {
  addresses_ = std::move(addresses);
  reason_.clear();
  if (addresses_.empty()) {
    socket_.reset();
    reason_ = "no such host";
    return step_ = ConnectStep::kFailed;
  }
  return tryFrom(0);
}

ConnectStep TcpConnect::tryFrom(std::size_t index) {
  for (next_ = index; next_ < addresses_.size(); ++next_) {
    const SocketAddress& address = addresses_[next_];
    socket_.reset(socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket_.valid()) {
      failed(errno);
      continue;
    }
    int result;
    do {
      result = connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address.storage),
                       address.length);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return connected();
    const int error = errno;
    if (error == EINPROGRESS) return step_ = ConnectStep::kConnecting;
    failed(error);
  }
  socket_.reset();
  return step_ = ConnectStep::kFailed;
}

ConnectStep TcpConnect::advance() {
  if (step_ != ConnectStep::kConnecting) return step_;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
  if (error == 0) {
    // SO_ERROR is also 0 while the connect is still under way (a spurious wake-up).
    pollfd pending{socket_.get(), POLLOUT, 0};
    if (poll(&pending, 1, 0) == 0) return step_;
    return connected();
  }
  failed(error);
  return tryFrom(next_ + 1);
}

ConnectStep TcpConnect::connected() {
  setNoDelay(socket_.get());
  reason_.clear();
  return step_ = ConnectStep::kConnected;
}

void TcpConnect::failed(int error) { reason_ = connectFailureText(error); }

UniqueFd TcpConnect::takeSocket() {
  if (step_ != ConnectStep::kConnected) return UniqueFd();
  step_ = ConnectStep::kFailed;
  return std::move(socket_);
}

OpenResult connectWithin(const NetAddress& address, std::chrono::milliseconds limit,
                         UniqueFd& socket, std::vector<SocketAddress>& found) {
  socket.reset();
  if (OpenResult resolved = resolveNetAddress(address, found);
      resolved.status != ErrorNumber::kSuccess) {
    return resolved;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + limit;
  TcpConnect connect;
  ConnectStep step = connect.start(found);
  while (step == ConnectStep::kConnecting) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return {ErrorNumber::kCannotOpen, "timed out"};
    pollfd writable{connect.fd(), POLLOUT, 0};
    const int ready = poll(&writable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return {ErrorNumber::kCannotOpen, connectFailureText(errno)};
    if (ready > 0) step = connect.advance();
  }
  if (step == ConnectStep::kFailed) return {ErrorNumber::kCannotOpen, connect.reason()};
  socket = connect.takeSocket();
  return {};
}

}  // namespace mvex
