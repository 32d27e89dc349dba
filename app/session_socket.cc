#include "app/session_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "io/path_text.h"

namespace mvex {
namespace {

constexpr size_t kReadPiece = size_t{16} * 1024;

// Sends what the socket `fd` takes of `bytes` now: how many it took, nothing when it failed.
std::optional<size_t> sendNow(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::nullopt;
  }
}

}  // namespace

SessionSocket::SessionSocket(SessionListener& listener, Session& session, Line& line,
                             ReceivedWatcher* next)
    : listener_(listener),
      session_(session),
      line_(line),
      next_(next),
      stoppedLine_(stoppedReadingLine(listener.path())),
      joined_(joinEveryWait(*this)) {}

SessionSocket::~SessionSocket() {
  if (joined_) leaveEveryWait(*this);
  for (Client& client : clients_) {
    if (!client.fd.valid()) continue;
    (void)client.out.sendTo(client.fd.get(), MSG_DONTWAIT);  // what it takes now, no more
    close(client);
  }
}

std::string SessionSocket::stoppedReadingLine(std::string_view path) {
  return "A client of " + std::string(fileName(path)) + " stopped reading; closed.";
}

bool SessionSocket::holdsInput() const {
  return session_.upload.running() || session_.dump.running();
}

bool SessionSocket::addTo(EventWait& wait) {
  passInput();
  wait.watch(WaitSource::kListener, listener_.fd());
  for (size_t slot = 0; slot < clients_.size(); ++slot) {
    const Client& client = clients_[slot];
    if (!client.fd.valid()) continue;
    const bool readable = !client.inputEnded && client.in.size() < kClientInputLimit;
    short events = readable ? POLLIN : 0;
    if (!client.out.empty()) events |= POLLOUT;
    // A client that can send nothing more now (its input ended, or its bytes fill what may wait)
    // is watched again once they went to the board: its hang-up, which nothing can be done
    // about meanwhile, would otherwise wake every wait while they are held.
    const bool watched = readable || client.in.empty();
    wait.watch(clientSource(slot), watched ? client.fd.get() : -1, events);
  }
  if (waitsForRoom_ && !session_.app.lineLost && !holdsInput()) {
    wait.watch(WaitSource::kLineRoom, line_.waitFd(), POLLOUT);
  }
  return true;
}

void SessionSocket::handle(const EventWait& wait) {
  if (wait.ready(WaitSource::kListener)) acceptClients();
  for (size_t slot = 0; slot < clients_.size(); ++slot) {
    Client& client = clients_[slot];
    const short events = wait.events(clientSource(slot));
    if (!client.fd.valid() || events == 0) continue;
    if ((events & POLLOUT) != 0 &&
        client.out.sendTo(client.fd.get(), MSG_DONTWAIT) == PendingWrite::kFailed) {
      close(client);
      continue;
    }
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !client.inputEnded && !readFrom(client)) {
      close(client);
      continue;
    }
    // Gone for good: nothing more can be sent to it either.
    if ((events & (POLLHUP | POLLERR)) != 0 && client.inputEnded && client.in.empty()) {
      close(client);
    }
  }
  passInput();
}

void SessionSocket::received(std::string_view block) {
  for (Client& client : clients_) {
    if (!client.fd.valid()) continue;
    std::string_view rest = block;
    // A client that keeps up is sent the block as it is; one that is behind gets it queued,
    // and the wait sends when it has room, without a call per block that would find none.
    if (client.out.empty()) {
      const std::optional<size_t> sent = sendNow(client.fd.get(), block);
      if (!sent) {
        close(client);
        continue;
      }
      rest.remove_prefix(*sent);
    }
    if (!client.out.add(rest)) {
      close(client);
      session_.receiver.held.addLine(stoppedLine_);
    }
  }
  if (next_ != nullptr) next_->received(block);
}

void SessionSocket::acceptClients() {
  for (;;) {
    UniqueFd fd(::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more waiting (or no descriptor left: it stays in the backlog)
    }
    if (!clientAllowed(peerUserId(fd.get()), ::geteuid())) continue;  // closed at once
    for (Client& client : clients_) {
      if (client.fd.valid()) continue;
      client.fd = std::move(fd);
      break;
    }
    // With every slot taken, the one over is closed at once: it sees the end at its first read.
  }
}

bool SessionSocket::readFrom(Client& client) {
  std::array<char, kReadPiece> piece{};
  while (client.in.size() < kClientInputLimit) {
    const size_t wanted = std::min(piece.size(), kClientInputLimit - client.in.size());
    const ssize_t got = ::recv(client.fd.get(), piece.data(), wanted, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (got == 0) {
      client.inputEnded = true;
      return true;
    }
    // While the line is lost the clients' bytes go nowhere.
    if (!session_.app.lineLost) client.in.append(piece.data(), static_cast<size_t>(got));
    if (static_cast<size_t>(got) < wanted) break;
  }
  return true;
}

void SessionSocket::passInput() {
  waitsForRoom_ = false;
  for (Client& client : clients_) {
    if (client.in.empty()) continue;
    if (session_.app.lineLost) {
      client.in.clear();
    } else if (!holdsInput()) {
      // What the line queued goes first, so that room a wait finds is room for these bytes.
      if (line_.wantsWrite()) line_.flush();
      client.in.erase(0, line_.writeSome(client.in));
      if (!client.in.empty()) waitsForRoom_ = true;
    }
  }
}

void SessionSocket::close(Client& client) {
  client.fd.reset();
  client.out.clear();
  client.in.clear();
  client.inputEnded = false;
}

}  // namespace mvex
