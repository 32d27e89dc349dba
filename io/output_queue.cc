#include "io/output_queue.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/event_wait.h"

namespace mvex {

void OutputQueue::attach(int fd, std::optional<std::chrono::steady_clock::duration> patience) {
  patience_ = patience;
  fd_ = fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return;
  // A socket cannot be opened again, but each send can be told not to wait.
  socket_ = S_ISSOCK(status.st_mode);
  if (socket_) return;
  // A descriptor of its own, so that the non-blocking flag is not forced on whoever shares the
  // one inherited (the shell's terminal, the next program of a pipeline).
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  own_.reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (own_.valid()) fd_ = own_.get();
}

void OutputQueue::adopt(UniqueFd fd, std::optional<std::chrono::steady_clock::duration> patience) {
  patience_ = patience;
  own_ = std::move(fd);
  fd_ = own_.get();
  socket_ = false;
}

int OutputQueue::waitFd() const {
  const bool writing = state_ == OutputState::kOpen || state_ == OutputState::kStopped;
  return writing && waiting() > 0 ? fd_ : -1;
}

// Hands over what the descriptor takes now; false once it failed.
bool OutputQueue::takeSome() {
  const PendingWrite wrote = socket_ ? pending_.sendTo(fd_, MSG_DONTWAIT) : pending_.writeTo(fd_);
  if (wrote != PendingWrite::kFailed) return true;
  state_ = OutputState::kFailed;
  reason_ = std::strerror(pending_.lastError());
  pending_.clear();
  return false;
}

// Waits until at most `leave` bytes wait, the descriptor takes nothing for the patience, a
// stop signal comes or a write fails.
void OutputQueue::waitForRoom(std::size_t leave) {
  auto progressDeadline = [this]() -> std::optional<TimePoint> {
    if (!patience_) return std::nullopt;
    return Clock::now() + *patience_;
  };
  EventWait wait;
  wait.watch(WaitSource::kOutput, fd_, POLLOUT);
  wait.until(WaitDeadline::kPatience, progressDeadline());
  while (state_ == OutputState::kOpen && waiting() > leave) {
    if (stopSignalNoted() != 0) {
      state_ = OutputState::kStopped;
      return;
    }
    (void)wait.run();
    const std::size_t before = waiting();
    if (!takeSome()) return;
    if (waiting() < before) {
      wait.until(WaitDeadline::kPatience, progressDeadline());
    } else if (wait.due(WaitDeadline::kPatience)) {
      state_ = OutputState::kTimedOut;
      pending_.clear();
    }
  }
}

void OutputQueue::write(std::string_view bytes) {
  if (fd_ < 0 || (state_ != OutputState::kOpen && state_ != OutputState::kStopped)) return;
  // After a stop nothing waits for room any more: what goes beyond the limit is left out.
  if (state_ == OutputState::kStopped && waiting() + bytes.size() > limit_) return;
  (void)pending_.add(bytes);  // no limit of its own: the wait below keeps it bounded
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
