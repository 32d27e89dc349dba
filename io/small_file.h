#ifndef MVEX_IO_SMALL_FILE_H_
#define MVEX_IO_SMALL_FILE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/unique_fd.h"

namespace mvex {

/// The most smallFileText() reads.
inline constexpr size_t kSmallFileLimit = 4096;

/// The first bytes (at most kSmallFileLimit) of a small regular file the system or another
/// program keeps: a sysfs attribute, a /proc entry. Empty when it cannot be read or
/// is not a regular file (a FIFO put in its place is never waited on).
inline std::string smallFileText(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string text(kSmallFileLimit, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace mvex

#endif  // MVEX_IO_SMALL_FILE_H_
