#include "serial/net_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "io/event_wait.h"
#include "io/write_all.h"

namespace mvex {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Latency matters more than packet count: one key must reach the board at once. (A UNIX
// socket has no such delay, and refuses the option.)
void setNoDelay(int fd) {
  const int on = 1;
  // Without it the line still works, only with small delays; nothing to report.
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

namespace {

// The name service's answer for `address`, looked up in this process (this may wait).
OpenResult lookUp(const NetAddress& address, std::vector<SocketAddress>& found) {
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

// The one address of a UNIX socket at `path`: nothing to look up.
OpenResult socketPathAddress(const std::string& path, std::vector<SocketAddress>& found) {
  SocketAddress one;
  one.family = AF_UNIX;
  sockaddr_un unixAddress{};
  unixAddress.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof unixAddress.sun_path) {
    return {ErrorNumber::kCannotOpen, "the name is too long for a socket"};
  }
  std::memcpy(unixAddress.sun_path, path.c_str(), path.size() + 1);
  std::memcpy(&one.storage, &unixAddress, sizeof unixAddress);
  one.length = sizeof unixAddress;
  found.push_back(one);
  return {};
}

// An address given as numbers needs no name service.
bool isNumericHost(const std::string& host) {
  in6_addr scratch{};
  return inet_pton(AF_INET, host.c_str(), &scratch) == 1 ||
         (host.find('%') == std::string::npos && inet_pton(AF_INET6, host.c_str(), &scratch) == 1);
}

// In the child that looks the name up: its answer as bytes, "A" and the addresses or "R" and
// the reason.
[[noreturn]] void answerLookUp(const NetAddress& address, int out) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) (void)::signal(signal, SIG_DFL);
  std::vector<SocketAddress> found;
  std::string answer;
  if (const OpenResult looked = lookUp(address, found); looked.status == ErrorNumber::kSuccess) {
    answer.push_back('A');
    answer.append(reinterpret_cast<const char*>(found.data()), found.size() * sizeof found[0]);
  } else {
    answer.push_back('R');
    answer += looked.reason;
  }
  (void)writeAll(out, answer);
  ::_exit(0);
}

// What ended a wait of the lookup or the connect.
enum class NetWaitEnd { kReady, kTimedOut, kStopped };

// The one wait of a lookup and a connect: until `source` is ready, the connect's limit passes
// (where the wait has one) or a stop is asked for.
NetWaitEnd awaitSource(EventWait& wait, WaitSource source) {
  for (;;) {
    if (stopSignalNoted() != 0) return NetWaitEnd::kStopped;
    (void)wait.run();
    if (wait.ready(source)) return NetWaitEnd::kReady;
    if (wait.due(WaitDeadline::kConnect)) return NetWaitEnd::kTimedOut;
  }
}

// Reads the child's answer until its end; false when a stop came first.
bool readAnswer(int in, std::string& answer) {
  EventWait wait;
  wait.watch(WaitSource::kLookup, in);
  for (;;) {
    if (awaitSource(wait, WaitSource::kLookup) == NetWaitEnd::kStopped) return false;
    std::array<char, 4096> piece{};
    const ssize_t got = ::read(in, piece.data(), piece.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return true;
    answer.append(piece.data(), static_cast<size_t>(got));
  }
}

}  // namespace

OpenResult resolveNetAddress(const NetAddress& address, std::vector<SocketAddress>& found) {
  found.clear();
  if (address.protocol == NetProtocol::kUnix) return socketPathAddress(address.host, found);
  if (isNumericHost(address.host)) return lookUp(address, found);
  // The name service may take seconds and no signal cuts it short: it is asked in a child
  // process, whose answer the program's one wait watches, so that a stop ends the wait at once.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return lookUp(address, found);
  UniqueFd in(ends[0]);
  UniqueFd out(ends[1]);
  const pid_t child = ::fork();
  if (child < 0) return lookUp(address, found);
  if (child == 0) answerLookUp(address, out.get());
  out.reset();
  std::string answer;
  const bool answered = readAnswer(in.get(), answer);
  if (!answered) (void)::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!answered) return {ErrorNumber::kCannotOpen, "interrupted"};
  if (answer.size() > 1 && answer[0] == 'R') return {ErrorNumber::kCannotOpen, answer.substr(1)};
  const size_t count = answer.empty() ? 0 : (answer.size() - 1) / sizeof(SocketAddress);
  if (answer.empty() || answer[0] != 'A' || count == 0) {
    return {ErrorNumber::kCannotOpen, "no such host"};
  }
  found.resize(count);
  std::memcpy(found.data(), answer.data() + 1, count * sizeof(SocketAddress));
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
    EventWait pending;
    pending.watch(WaitSource::kConnect, socket_.get(), POLLOUT);
    if (pending.look() != WaitEnd::kReady) return step_;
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
  const TimePoint end = Clock::now() + limit;
  TcpConnect connect;
  ConnectStep step = connect.start(found);
  EventWait wait;
  wait.until(WaitDeadline::kConnect, end);
  while (step == ConnectStep::kConnecting) {
    // Each address tried has a socket of its own.
    wait.watch(WaitSource::kConnect, connect.fd(), POLLOUT);
    switch (awaitSource(wait, WaitSource::kConnect)) {
      case NetWaitEnd::kReady:
        step = connect.advance();
        break;
      case NetWaitEnd::kTimedOut:
        return {ErrorNumber::kCannotOpen, "timed out"};
      case NetWaitEnd::kStopped:
        return {ErrorNumber::kCannotOpen, "interrupted"};
    }
  }
  if (step == ConnectStep::kFailed) return {ErrorNumber::kCannotOpen, connect.reason()};
  socket = connect.takeSocket();
  return {};
}

}  // namespace mvex
