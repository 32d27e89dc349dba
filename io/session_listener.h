#ifndef MVEX_IO_SESSION_LISTENER_H_
#define MVEX_IO_SESSION_LISTENER_H_

#include <sys/types.h>

#include <string>

#include "io/unique_fd.h"
#include "io/with_reason.h"

namespace mvex {

/// The listening end of the session socket: a UNIX stream socket at a path, for this user only
/// (mode 0600), removed again on every way out (its destructor, and the fatal-signal handlers
/// through unlinkExitFiles). A path that holds anything but a socket is never replaced; a
/// socket nobody answers on (left by a run that ended) is.
class SessionListener {
 public:
  SessionListener() = default;
  ~SessionListener();
  SessionListener(const SessionListener&) = delete;
  SessionListener& operator=(const SessionListener&) = delete;

  /// Listens at `path`, non-blocking and close-on-exec. ErrorNumber::kSuccess with the socket in
  /// place; else ErrorNumber::kCannotOpen with one line why ("it is not a socket; left as it
  /// is", "another session listens on it", "the name is too long for a socket", or the
  /// system's reason in lower case) and nothing created or removed. kBadCall when it listens
  /// already.
  [[nodiscard]] OpenResult open(const std::string& path);

  /// The listening descriptor; -1 when not listening.
  [[nodiscard]] int fd() const { return socket_.get(); }
  /// The path given to open.
  [[nodiscard]] const std::string& path() const { return path_; }
  /// Stops listening and removes the socket file, when it is still the one made by open.
  void close();

 private:
  UniqueFd socket_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int exitSlot_ = -1;
};

/// The user id of the process at the other end of the connected UNIX socket `fd`; -1 when it
/// cannot be read.
[[nodiscard]] long peerUserId(int fd);

/// Whether a client whose peer credentials say `peerUid` may use the session of a process of
/// user `ownUid`: the same user, or root.
[[nodiscard]] bool clientAllowed(long peerUid, uid_t ownUid);

}  // namespace mvex

#endif  // MVEX_IO_SESSION_LISTENER_H_
