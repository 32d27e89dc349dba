/*
 * Splits and joins paths purely as text, treating a run of slashes as one separator and a trailing
 * slash as an empty last name. parentPath and joinPath build on hasRelativePart and fileName.
 * normalPath walks the names once, keeping the names that survive in a stack.
 */
#include "io/path_text.h"

#include <vector>

namespace mvex {

bool hasRelativePart(std::string_view path) {
  return path.find_first_not_of('/') != std::string_view::npos;
}

std::string_view relativePart(std::string_view path) {
  const size_t start = path.find_first_not_of('/');
  // For "" or "///" no name exists, so the result is an empty view rather than the slashes.
  return start == std::string_view::npos ? std::string_view() : path.substr(start);
}

std::string_view fileName(std::string_view path) {
  if (path.empty() || path.back() == '/') return {};
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentPath(std::string_view path) {
  if (!hasRelativePart(path)) return std::string(path);
  size_t end = path.size();
  if (path.back() != '/') {
    // Take the last name off; a trailing slash stands for an empty last name instead.
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    end = slash;
  }
  while (end > 0 && path[end - 1] == '/') --end;
  // Only slashes before the cut, as in "/dev" or "//a", leave the root "/".
  if (end == 0) return "/";
  return std::string(path.substr(0, end));
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() || name.starts_with('/')) return std::string(name);
  std::string path(folder);
  // A folder ending in a slash already separates, so "/dev/" plus "tty" gives "/dev/tty"; an empty
  // name after "/dev" gives "/dev/".
  if (!fileName(folder).empty()) path += '/';
  path += name;
  return path;
}

std::string normalPath(std::string_view path) {
  // A root alone stays as it is written.
  if (!hasRelativePart(path)) return std::string(path);
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> names;
  // Whether the result ends in a slash is settled by the last name read.
  bool trailingSlash = false;
  size_t start = 0;
  while (start < path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (name == ".") {
      trailingSlash = true;
    } else if (name == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
      trailingSlash = true;
    } else if (name == ".." && absolute) {
      trailingSlash = true;  // nothing is above the root
    } else {
      names.push_back(name);
      trailingSlash = end < path.size();
    }
  }
  // After "../a/.." the stack holds only "..", with trailingSlash set by the pop; clearing it here
  // gives ".." rather than "../".
  if (!names.empty() && names.back() == "..") trailingSlash = false;
  std::string normal = absolute ? "/" : "";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) normal += '/';
    normal += names[i];
  }
  // When every name cancels out, "a/.." gives "." and "/.." gives "/".
  if (names.empty()) return absolute ? normal : ".";
  if (trailingSlash) normal += '/';
  return normal;
}

}  // namespace mvex
