#include "serial/network_line.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace mvex {
namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

// Acknowledges at once what was just read. A server that holds back its next small piece until
// the last one is acknowledged (as TCP does unless told otherwise) would otherwise wait for our
// delayed acknowledgement, up to 40 ms, each time the board answers byte by byte, as during an
// echo-paced Load. The kernel forgets the setting after a while, so it is set after every read.
void acknowledgeNow(int fd) {
  const int on = 1;
  // Without it the bytes still come, only later; nothing to report.
  (void)setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

OpenResult NetworkLine::open(const NetAddress& address, int32_t baudRate) {
  if (isOpen() || isConnecting()) return {ErrorNumber::kBadCall, "the line is already open"};
  UniqueFd socket;
  std::vector<SocketAddress> found;
  OpenResult connected =
      connectWithin(address, std::chrono::milliseconds(kOpenLimitMs), socket, found);
  if (connected.status != ErrorNumber::kSuccess) return connected;
  protocol_ = address.protocol;
  baudRate_ = baudRate;
  addresses_ = std::move(found);
  socket_ = std::move(socket);
  startSession();
  return {};
}

void NetworkLine::startSession() {
  pending_.clear();
  writeFailed_ = false;
  refusalReported_ = false;
  ended_.reset();
  telnet_.reset();
  if (protocol_ == NetProtocol::kRfc2217) {
    telnet_.emplace(baudRate_);
    (void)pending_.add(telnet_->start());  // a few bytes into the empty queue always fit
    flush();
  }
}

LineRead NetworkLine::read(std::string& out, size_t limit) {
  if (!isOpen()) return {LineEvent::kNothing, 0};
  if (ended_) {
    const LineRead end = *ended_;
    close();
    return end;
  }
  const std::size_t before = out.size();
  char chunk[kReadChunk];
  size_t taken = 0;
  while (taken < limit) {
    const size_t wanted = std::min(sizeof chunk, limit - taken);
    const ssize_t count = ::read(socket_.get(), chunk, wanted);
    const int error = count < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    if (count <= 0) {
      const LineRead end =
          count == 0 ? LineRead{LineEvent::kHungUp, 0} : LineRead{LineEvent::kFailed, error};
      if (out.size() > before) {
        ended_ = end;
        return {LineEvent::kBytes, 0};
      }
      close();
      return end;
    }
    taken += static_cast<std::size_t>(count);
    const std::string_view received(chunk, static_cast<std::size_t>(count));
    if (!telnet_) {
      out.append(received);
    } else if (!pending_.add(telnet_->receive(received, out))) {
      // The server asks faster than it reads our answers: the memory they may take is bounded.
      const LineRead end{LineEvent::kFailed, ENOBUFS};
      if (out.size() > before) {
        ended_ = end;
        return {LineEvent::kBytes, 0};
      }
      close();
      return end;
    }
    // A short read emptied the socket; asking again would only give EAGAIN.
    if (static_cast<std::size_t>(count) < wanted) break;
  }
  if (taken > 0) acknowledgeNow(socket_.get());
  flush();
  return {out.size() > before ? LineEvent::kBytes : LineEvent::kNothing, 0};
}

ErrorNumber NetworkLine::write(std::string_view data) {
  if (!isOpen()) return ErrorNumber::kBadCall;
  if (writeFailed_) return ErrorNumber::kInputOutput;
  const std::string encoded = telnet_ ? telnet_->encode(data) : std::string(data);
  if (!pending_.add(encoded)) return ErrorNumber::kInputOutput;
  flush();
  return writeFailed_ ? ErrorNumber::kInputOutput : ErrorNumber::kSuccess;
}

size_t NetworkLine::writeSome(std::string_view text) {
  size_t taken = 0;
  while (taken < text.size() && isOpen() && !writeFailed_) {
    // Telnet doubles 0xFF at worst, so a piece of half the room always fits.
    const size_t room = (kMaxPending - pending_.size()) / (telnet_ ? 2 : 1);
    if (room == 0) break;
    const std::string_view piece = text.substr(taken, room);
    if (write(piece) != ErrorNumber::kSuccess) break;
    taken += piece.size();
  }
  return taken;
}

bool NetworkLine::wantsWrite() const { return isConnecting() || (isOpen() && !pending_.empty()); }

void NetworkLine::flush() {
  if (!isOpen() || pending_.sendTo(socket_.get()) != PendingWrite::kFailed) return;
  // The connection is gone; the next read reports how. Nothing kept can be sent.
  writeFailed_ = true;
  pending_.clear();
}

OpenResult NetworkLine::startReconnect() {
  if (addresses_.empty()) return {ErrorNumber::kBadCall, "the line was never open"};
  close();
  switch (connect_.start(addresses_)) {
    case ConnectStep::kConnected:
      socket_ = connect_.takeSocket();
      startSession();
      return {};
    case ConnectStep::kConnecting:
      return {};
    case ConnectStep::kFailed:
      break;
  }
  return {ErrorNumber::kCannotOpen, connect_.reason()};
}

WithReason<ConnectStep> NetworkLine::continueReconnect() {
  if (!isConnecting()) {
    return {isOpen() ? ConnectStep::kConnected : ConnectStep::kFailed, ""};
  }
  const ConnectStep step = connect_.advance();
  if (step == ConnectStep::kConnected) {
    socket_ = connect_.takeSocket();
    startSession();
  } else if (step == ConnectStep::kFailed) {
    return {step, connect_.reason()};
  }
  return {step, ""};
}

bool NetworkLine::takeSettingsRefused() {
  if (!telnet_ || !telnet_->settingsRefused() || refusalReported_) return false;
  refusalReported_ = true;
  return true;
}

int NetworkLine::fd() const { return isOpen() ? socket_.get() : connect_.fd(); }

void NetworkLine::close() {
  socket_.reset();
  connect_ = TcpConnect();
  telnet_.reset();
  pending_.clear();
  writeFailed_ = false;
  ended_.reset();
}

}  // namespace mvex
