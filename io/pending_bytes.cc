/*
 * Keeps bytes for a non-blocking descriptor in one string with a read offset. writeTo and sendTo
 * share one loop and differ only in the system call they make.
 */
#include "io/pending_bytes.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mvex {
namespace {

// Written bytes are cut off the front only now and then, not after every write.
constexpr std::size_t kCompactAfter = 16 * 1024;

}  // namespace

bool PendingBytes::add(std::string_view bytes) {
  // Written as limit minus size so a limit of SIZE_MAX cannot overflow the sum; size never exceeds
  // the limit.
  if (bytes.size() > limit_ - size()) return false;
  bytes_.append(bytes);
  return true;
}

PendingWrite PendingBytes::writeTo(int fd) {
  return writeOut([fd](const char* data, std::size_t count) { return ::write(fd, data, count); });
}

PendingWrite PendingBytes::sendTo(int fd, int flags) {
  return writeOut([fd, flags](const char* data, std::size_t count) {
    // MSG_NOSIGNAL is always added, so a closed peer gives EPIPE instead of a signal.
    return ::send(fd, data, count, flags | MSG_NOSIGNAL);
  });
}

template <typename WriteCall>
PendingWrite PendingBytes::writeOut(WriteCall call) {
  PendingWrite result = PendingWrite::kAllWritten;
  while (start_ < bytes_.size()) {
    const ssize_t wrote = call(bytes_.data() + start_, bytes_.size() - start_);
    const int error = wrote < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      result = PendingWrite::kWaiting;
      break;
    }
    // A write that takes no bytes from a non-empty buffer counts as a failure with EIO; otherwise
    // the loop would spin.
    if (wrote <= 0) {
      lastError_ = wrote < 0 ? error : EIO;  // a descriptor that takes nothing has failed
      result = PendingWrite::kFailed;
      break;
    }
    start_ += static_cast<std::size_t>(wrote);
  }
  if (start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  } else if (start_ >= kCompactAfter) {
    bytes_.erase(0, start_);
    start_ = 0;
  }
  return result;
}

void PendingBytes::clear() {
  bytes_.clear();
  // Asks the string to hand back the capacity left from a large backlog.
  bytes_.shrink_to_fit();
  start_ = 0;
}

}  // namespace mvex
