#include "app/received_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "io/event_wait.h"

namespace mvex {

namespace {

// A window that nobody asks for keeps this many of its newest bytes at least.
constexpr size_t kWindowLimit = 1 << 20;
// How often a FIFO without a reader is tried again while the log waits for one.
constexpr auto kReaderRetry = std::chrono::milliseconds(50);

int openLog(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

WithReason<ReceivedLog::Opened> ReceivedLog::open(
    const std::string& path, std::optional<std::chrono::steady_clock::duration> patience) {
  const std::optional<TimePoint> giveUpAt =
      patience ? std::optional(Clock::now() + *patience) : std::nullopt;
  int fd = openLog(path);
  // A FIFO opened for writing without a reader fails with ENXIO: it is tried again until one
  // comes (a FIFO tells no one when it is opened).
  EventWait wait;
  wait.until(WaitDeadline::kPatience, giveUpAt);
  while (fd < 0 && errno == ENXIO) {
    if (stopSignalNoted() != 0) return {Opened::kStopped, ""};
    if (giveUpAt && Clock::now() >= *giveUpAt) return {Opened::kNoReader, ""};
    wait.until(WaitDeadline::kReaderRetry, Clock::now() + kReaderRetry);
    (void)wait.run();
    fd = openLog(path);
  }
  if (fd < 0) return {Opened::kCannotOpen, std::strerror(errno)};
  UniqueFd owned(fd);
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    // A regular file never makes a writer wait: it is written as it comes.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  queue_.adopt(std::move(owned), patience);
  return {Opened::kOpen, ""};
}

void ReceivedLog::received(std::string_view block) { queue_.write(block); }

void ExpectWindow::received(std::string_view block) {
  window_.append(block);
  // The oldest bytes go once twice the limit stands, so each byte is moved a bounded number
  // of times however long the session.
  if (window_.size() - start_ > 2 * kWindowLimit) {
    const size_t drop = window_.size() - kWindowLimit;
    window_.erase(0, drop);
    start_ = 0;
    searchedTo_ = searchedTo_ > drop ? searchedTo_ - drop : 0;
  } else if (start_ > kWindowLimit) {
    window_.erase(0, start_);
    searchedTo_ = searchedTo_ > start_ ? searchedTo_ - start_ : 0;
    start_ = 0;
  }
  if (next_ != nullptr) next_->received(block);
}

bool ExpectWindow::take(std::string_view text) {
  if (text != lastText_) {
    lastText_ = std::string(text);
    searchedTo_ = start_;
  }
  // A match may begin in the last bytes already searched and end in the new ones.
  const size_t overlap = text.empty() ? 0 : text.size() - 1;
  const size_t from = std::max(start_, searchedTo_ > overlap ? searchedTo_ - overlap : 0);
  const size_t at = window_.find(text, from);
  if (at == std::string::npos) {
    searchedTo_ = window_.size();
    return false;
  }
  start_ = at + text.size();
  searchedTo_ = start_;
  lastText_.clear();
  if (start_ == window_.size()) {
    window_.clear();
    start_ = 0;
    searchedTo_ = 0;
  }
  return true;
}

}  // namespace mvex
