/*
 * Reads and writes whole files by path, reporting any failure as nullopt or false instead of
 * partial results.
 */
#include "tests/harness/file_text.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "io/unique_fd.h"
#include "io/write_all.h"

namespace mvex::harness {

std::optional<std::string> readFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string contents;
  char buffer[4096];
  for (;;) {
    // A read interrupted by a signal (EINTR) is retried; any other error drops what was read so
    // far and yields nullopt.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      contents.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return contents;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

bool writeFile(const std::string& path, std::string_view contents) {
  // Truncates an existing file, so the result holds only `contents`.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  return fd.valid() && writeAll(fd.get(), contents);
}

}  // namespace mvex::harness
