/*
 * Turns realpath, readlink and getcwd into PathLookup results, carrying each failure as its errno
 * and freeing every buffer the C library allocates.
 */
#include "io/path_lookup.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "io/path_text.h"

namespace mvex {
namespace {

// Deleter for the malloc'ed buffers from realpath and getcwd, so each is freed with free on every
// return path.
struct FreeText {
  void operator()(char* text) const { ::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

PathLookup failed(int error) { return {{}, error}; }

}  // namespace

PathLookup realPath(const std::string& path) {
  const OwnedText real(::realpath(path.c_str(), nullptr));
  if (!real) return failed(errno);
  return {real.get(), 0};
}

PathLookup linkTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return failed(errno);
  if (!S_ISLNK(info.st_mode)) return failed(EINVAL);
  // The size lstat tells may be 0 (as for /proc links) or stale: grow until the text fits.
  std::string text(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : PATH_MAX, '\0');
  while (true) {
    const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
    if (got < 0) return failed(errno);
    // readlink neither terminates nor reports truncation, so only a result shorter than the buffer
    // proves the whole text was read; a full buffer doubles and is read again.
    if (static_cast<size_t>(got) < text.size()) {
      text.resize(static_cast<size_t>(got));
      return {std::move(text), 0};
    }
    text.resize(text.size() * 2);
  }
}

PathLookup absolutePath(const std::string& path) {
  if (path.empty()) return failed(EINVAL);
  if (path.starts_with('/')) return {path, 0};
  // With a null buffer and size 0, getcwd allocates as much as the path needs.
  const OwnedText folder(::getcwd(nullptr, 0));
  if (!folder) return failed(errno);
  return {joinPath(folder.get(), path), 0};
}

}  // namespace mvex
