#include "app/received_log.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "io/write_all.h"

namespace mvex {

namespace {

// A window that nobody asks for grows no further than this; its oldest bytes go first.
constexpr size_t kWindowLimit = 1 << 20;

}  // namespace

OpenResult ReceivedLog::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return {ErrorNumber::kCannotOpen, std::strerror(errno)};
  fd_.reset(fd);
  return {};
}

void ReceivedLog::received(std::string_view block) {
  if (fd_.get() >= 0) (void)writeAll(fd_.get(), block);  // the session goes on without it
}

void ExpectWindow::received(std::string_view block) {
  window_.append(block);
  if (window_.size() > kWindowLimit) window_.erase(0, window_.size() - kWindowLimit);
  if (next_ != nullptr) next_->received(block);
}

bool ExpectWindow::take(std::string_view text) {
  const size_t at = window_.find(text);
  if (at == std::string::npos) return false;
  window_.erase(0, at + text.size());
  return true;
}

}  // namespace mvex
