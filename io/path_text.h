#ifndef MVEX_IO_PATH_TEXT_H_
#define MVEX_IO_PATH_TEXT_H_

// Paths as text: taking them apart and putting them together without asking the file system.
// Each operation follows the rules of the C++ library's path type on this system (a run of
// slashes is one separator; a trailing slash leaves an empty last name), so that code moved
// from it to these plain texts keeps every result.

#include <string>
#include <string_view>

namespace mvex {

/// Whether `path` has anything besides its leading slashes: "a", "/a" yes; "", "/" no.
bool hasRelativePart(std::string_view path);

/// `path` without its leading slashes: "/dev/ttyS0" gives "dev/ttyS0", "/" gives "".
std::string_view relativePart(std::string_view path);

/// The last name of `path`: "/dev/ttyS0" gives "ttyS0"; empty when `path` is empty or ends in
/// a slash ("/dev/", "/").
std::string_view fileName(std::string_view path);

/// The folder `path` is in: "/dev/ttyS0" gives "/dev", "/dev" gives "/", "ttyS0" gives "",
/// "/dev/" gives "/dev" (its empty last name taken off). A path with nothing besides its
/// leading slashes ("/", "") is its own parent.
std::string parentPath(std::string_view path);

/// `name` inside `folder`: an absolute `name` (or an empty `folder`) stands as it is; a slash
/// goes between them when `folder` has a last name ("/dev" and "tty" give "/dev/tty"; "/dev/"
/// and "tty" give "/dev/tty"; "/dev" and "" give "/dev/").
std::string joinPath(std::string_view folder, std::string_view name);

/// `path` with "." names and "name/.." pairs taken out, runs of slashes made one, and ".."
/// right under the root dropped: "/a/./b/../c" gives "/a/c", "a/.." gives ".". A trailing
/// slash stays where a name was taken off the end ("/a/b/.." gives "/a/"), never after a ".."
/// that is kept ("../a/.." gives ".."). A root alone ("/", "//") stays as it is written.
std::string normalPath(std::string_view path);

}  // namespace mvex

#endif  // MVEX_IO_PATH_TEXT_H_
