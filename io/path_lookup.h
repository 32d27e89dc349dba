#ifndef MVEX_IO_PATH_LOOKUP_H_
#define MVEX_IO_PATH_LOOKUP_H_

// What the file system says a path leads to: its real path, a link's target, the path as seen
// from the working directory. Plain system calls, nothing kept between them.

#include <string>

namespace mvex {

/// A path the file system gave back, or why it gave none.
struct [[nodiscard]] PathLookup {
  std::string path;  ///< the path found; empty when none was
  int error = 0;     ///< 0 when found, else the errno value of the call that failed

  bool found() const { return error == 0; }
};

/// The absolute path of `path` with every link followed and no ".", ".." or repeated slash
/// left (realpath). Fails when any part of it does not exist.
PathLookup realPath(const std::string& path);

/// The text a symbolic link holds, as written in it (relative or absolute). Fails with EINVAL
/// when `path` is not a link, and when it cannot be read.
PathLookup linkTarget(const std::string& path);

/// `path` as an absolute path: as it is when it starts with a slash, else under the working
/// directory (nothing normalised, no link followed). Fails with EINVAL for an empty path, and
/// when the working directory cannot be told.
PathLookup absolutePath(const std::string& path);

}  // namespace mvex

#endif  // MVEX_IO_PATH_LOOKUP_H_
