#ifndef MVEX_IO_WRITE_ALL_H_
#define MVEX_IO_WRITE_ALL_H_

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace mvex {

/// Writes all of `bytes` to descriptor `fd`, going on after an interrupted or short write.
/// False when the descriptor fails (or takes nothing); what was written before stays written.
inline bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(done));
  }
  return true;
}

}  // namespace mvex

#endif  // MVEX_IO_WRITE_ALL_H_
