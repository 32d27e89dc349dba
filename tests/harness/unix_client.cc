/*
 * Connects a stream client to a UNIX socket and moves bytes with nonblocking calls bounded by
 * deadlines. On any failure the constructor leaves socket_ invalid, and every method checks it, so
 * such a client sends nothing and receives nothing. All reads go through collect, which polls once
 * and then drains with nonblocking recv into received_, latching ended_ on end of stream or error.
 * pump, waitReceived and waitEnd differ only in how long each poll may wait and when they stop.
 */
#include "tests/harness/unix_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "tests/harness/deadline.h"

namespace mvex::harness {

UnixClient::UnixClient(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the terminating NUL too, which is why size()+1 bytes are copied.
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
  // socket_ becomes valid only after connect succeeds.
  socket_ = std::move(fd);
}

bool UnixClient::send(std::string_view bytes) {
  const Deadline deadline(std::chrono::seconds(10));
  size_t done = 0;
  while (socket_.valid() && done < bytes.size() && !deadline.passed()) {
    // MSG_DONTWAIT turns a full buffer into EAGAIN instead of blocking past the deadline.
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    const ssize_t put = ::send(socket_.get(), bytes.data() + done, bytes.size() - done,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd entry{socket_.get(), POLLOUT, 0};
    (void)::poll(&entry, 1, deadline.nextSlice());
  }
  return done == bytes.size();
}

void UnixClient::collect(int sliceMs) {
  if (!socket_.valid() || ended_) return;
  pollfd entry{socket_.get(), POLLIN, 0};
  if (::poll(&entry, 1, sliceMs) <= 0) return;
  char piece[65536];
  for (;;) {
    const ssize_t got = ::recv(socket_.get(), piece, sizeof piece, MSG_DONTWAIT);
    if (got > 0) {
      received_.append(piece, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // recv returning 0 means the peer closed. Any error other than EAGAIN also ends the stream,
    // while EAGAIN only means the socket is drained.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended_ = true;
    return;
  }
}

void UnixClient::pump() { collect(0); }

bool UnixClient::waitReceived(size_t count, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  while (received_.size() < count && !ended_ && socket_.valid() && !deadline.passed()) {
    collect(deadline.nextSlice());
  }
  return received_.size() >= count;
}

bool UnixClient::waitEnd(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  while (!ended_ && socket_.valid() && !deadline.passed()) collect(deadline.nextSlice());
  return ended_;
}

}  // namespace mvex::harness
