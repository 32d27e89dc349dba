#include "io/session_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "io/exit_unlink.h"

namespace mvex {
namespace {

// Enough for a session's clients to connect at once; more wait in the kernel.
constexpr int kBacklog = 16;

std::string systemReason(int error) {
  std::string text = std::strerror(error);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Fills `address` for `path`; false when the path does not fit.
bool unixAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// What a socket file found at the path is: someone listens on it, nobody does (a run that
// ended left it), or it could not be told (with errno).
enum class Found { kLive, kStale, kUnknown };

Found tryConnect(const sockaddr_un& address, int& error) {
  const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe.valid()) {
    error = errno;
    return Found::kUnknown;
  }
  int rc = 0;
  do {
    rc = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc < 0 && errno == EINTR);
  error = rc < 0 ? errno : 0;
  // A full backlog (EAGAIN) is a listener too.
  if (rc == 0 || error == EAGAIN) return Found::kLive;
  if (error == ECONNREFUSED) return Found::kStale;
  return Found::kUnknown;
}

}  // namespace

SessionListener::~SessionListener() { close(); }

OpenResult SessionListener::open(const std::string& path) {
  if (socket_.valid()) return {ErrorNumber::kBadCall, "listens already"};
  sockaddr_un address{};
  if (!unixAddress(path, address)) {
    return {ErrorNumber::kCannotOpen, "the name is too long for a socket"};
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode))
      return {ErrorNumber::kCannotOpen, "it is not a socket; left as it is"};
    int error = 0;
    switch (tryConnect(address, error)) {
      case Found::kLive:
        return {ErrorNumber::kCannotOpen, "another session listens on it"};
      case Found::kUnknown:
        return {ErrorNumber::kCannotOpen, systemReason(error)};
      case Found::kStale:
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
          return {ErrorNumber::kCannotOpen, systemReason(errno)};
        }
        break;
    }
  }
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return {ErrorNumber::kCannotOpen, systemReason(errno)};
  // The path is among the files a fatal signal removes before the file exists: a signal that
  // comes right after the bind leaves nothing behind.
  const int exitSlot = keepForExit(path);
  // The file is made for this user only from its first moment: nobody else can connect
  // between the bind and a later chmod.
  const mode_t before = ::umask(0177);
  const int bound =
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  ::umask(before);
  if (bound != 0) {
    forgetForExit(exitSlot);
    return {ErrorNumber::kCannotOpen,
            bindError == EADDRINUSE ? "another session listens on it" : systemReason(bindError)};
  }
  struct stat made {};
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &made) != 0 ||
      ::listen(socket.get(), kBacklog) != 0) {
    const int error = errno;
    (void)::unlink(path.c_str());  // ours, made a moment ago
    forgetForExit(exitSlot);
    return {ErrorNumber::kCannotOpen, systemReason(error)};
  }
  socket_ = std::move(socket);
  path_ = path;
  device_ = made.st_dev;
  inode_ = made.st_ino;
  exitSlot_ = exitSlot;
  return {};
}

void SessionListener::close() {
  if (!socket_.valid()) return;
  socket_.reset();
  forgetForExit(exitSlot_);
  exitSlot_ = -1;
  // Another session may have replaced a file that was taken from us: only ours goes.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    (void)::unlink(path_.c_str());
  }
}

long peerUserId(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

bool clientAllowed(long peerUid, uid_t ownUid) {
  return peerUid == 0 || (peerUid >= 0 && static_cast<uid_t>(peerUid) == ownUid);
}

}  // namespace mvex
