#include "io/output_queue.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "io/event_wait.h"

namespace mvex {

namespace {

// Bytes a guarded write hands over at once: a pipe that reported room takes them whole.
constexpr std::size_t kGuardedPiece = PIPE_BUF;

// Whether `fd` has room now (a poll that does not wait).
bool hasRoom(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) != 0;
}

}  // namespace

void OutputQueue::attach(int fd, std::optional<std::chrono::steady_clock::duration> patience) {
  patience_ = patience;
  fd_ = fd;
  kind_ = Kind::kPlain;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return;
  if (S_ISSOCK(status.st_mode)) {
    kind_ = Kind::kSocket;
    return;
  }
  // A descriptor of its own, so that the non-blocking flag is not forced on whoever shares the
  // one inherited (the shell's terminal, the next program of a pipeline).
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  own_.reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (own_.valid()) {
    fd_ = own_.get();
    kind_ = Kind::kNonBlocking;
  } else {
    kind_ = Kind::kGuarded;
  }
}

void OutputQueue::adopt(UniqueFd fd, std::optional<std::chrono::steady_clock::duration> patience) {
  patience_ = patience;
  own_ = std::move(fd);
  fd_ = own_.get();
  kind_ = Kind::kNonBlocking;
}

int OutputQueue::waitFd() const {
  return state_ == OutputState::kOpen || state_ == OutputState::kStopped
             ? (waiting() > 0 ? fd_ : -1)
             : -1;
}

// Hands over what the descriptor takes now; false once it failed.
bool OutputQueue::takeSome() {
  while (waiting() > 0) {
    const char* data = waiting_.data() + start_;
    std::size_t size = waiting();
    ssize_t wrote = 0;
    if (kind_ == Kind::kSocket) {
      wrote = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (kind_ == Kind::kGuarded) {
      if (!hasRoom(fd_)) break;
      wrote = ::write(fd_, data, std::min(size, kGuardedPiece));
    } else {
      wrote = ::write(fd_, data, size);
    }
    const int error = errno;
    if (wrote < 0 && error == EINTR) continue;
    if (wrote < 0 && (error == EAGAIN || error == EWOULDBLOCK)) break;
    if (wrote <= 0) {
      state_ = OutputState::kFailed;
      reason_ = wrote < 0 ? std::strerror(error) : "nothing was taken";
      waiting_.clear();
      start_ = 0;
      return false;
    }
    start_ += static_cast<std::size_t>(wrote);
  }
  // What was handed over leaves the buffer once it is the larger part, so a long session
  // moves each byte a bounded number of times.
  if (start_ == waiting_.size()) {
    waiting_.clear();
    start_ = 0;
  } else if (start_ > waiting_.size() / 2) {
    waiting_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

// Waits until at most `leave` bytes wait, the descriptor takes nothing for the patience, a
// stop signal comes or a write fails.
void OutputQueue::waitForRoom(std::size_t leave) {
  auto progressDeadline = [this]() -> std::optional<TimePoint> {
    if (!patience_) return std::nullopt;
    return Clock::now() + *patience_;
  };
  std::optional<TimePoint> deadline = progressDeadline();
  while (state_ == OutputState::kOpen && waiting() > leave) {
    if (stopSignalNoted() != 0) {
      state_ = OutputState::kStopped;
      return;
    }
    std::array<pollfd, 1> entries{{{fd_, POLLOUT, 0}}};
    (void)waitForEvents(entries, deadline);
    const std::size_t before = waiting();
    if (!takeSome()) return;
    if (waiting() < before) {
      deadline = progressDeadline();
    } else if (deadline && Clock::now() >= *deadline) {
      state_ = OutputState::kTimedOut;
      waiting_.clear();
      start_ = 0;
    }
  }
}

void OutputQueue::write(std::string_view bytes) {
  if (fd_ < 0 || (state_ != OutputState::kOpen && state_ != OutputState::kStopped)) return;
  waiting_.append(bytes);
  if (!takeSome() || state_ != OutputState::kOpen) return;
  if (waiting() > limit_) waitForRoom(limit_);
}

void OutputQueue::writeOut() {
  if (fd_ >= 0 && (state_ == OutputState::kOpen || state_ == OutputState::kStopped)) {
    (void)takeSome();
  }
}

void OutputQueue::finish() {
  if (fd_ < 0 || state_ != OutputState::kOpen) return;
  if (takeSome()) waitForRoom(0);
}

}  // namespace mvex
