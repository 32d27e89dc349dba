/*
 * Turns an errno from opening a serial device into a one-line reason that starts with the device
 * path. For EBUSY it stats the device and scans the /proc/locks text for a FLOCK line with the
 * same major:minor:inode. It then reads that pid's name from /proc/N/comm and falls back to a
 * generic text when any step fails. flockHolder works on text it is given, so it can be run
 * without /proc.
 */
#include "serial/open_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/unique_fd.h"

namespace mvex {
namespace {

// Every byte of a file the system writes (/proc/locks can be longer than any fixed limit);
// what was read before a failure, empty when it cannot be opened.
std::string fileText(const std::string& path) {
  // Reads until end of file, so there is no size limit; a failed read keeps the bytes gathered so
  // far.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  std::string text;
  if (!fd.valid()) return text;
  char block[4096];
  while (true) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    // An interrupted read has lost nothing and is retried; any other failure ends the text.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  return text;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The words of a line, split at runs of blanks.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> result;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Only runs of non-blanks make words, so leading, trailing or doubled blanks add no empty
    // words.
    if (i > start) result.emplace_back(line.substr(start, i - start));
  }
  return result;
}

// Reads "MM:mm:inode" (device numbers in hex, inode in decimal) as /proc/locks writes it.
bool parseFileId(const std::string& text, unsigned& major, unsigned& minor, unsigned long& inode) {
  const char* p = text.c_str();
  char* end = nullptr;
  // For "08:1f:1234" this gives major 8, minor 31 and inode 1234; a field with no digits or a
  // missing colon rejects the line.
  major = static_cast<unsigned>(std::strtoul(p, &end, 16));
  if (end == p || *end != ':') return false;
  p = end + 1;
  minor = static_cast<unsigned>(std::strtoul(p, &end, 16));
  if (end == p || *end != ':') return false;
  p = end + 1;
  inode = std::strtoul(p, &end, 10);
  // The inode must end the word, so "08:1f:12x" is refused.
  return end != p && *end == '\0';
}

}  // namespace

std::string openErrorReason(const std::string& device, int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return device + ": no such device";
    case EACCES:
    case EPERM:
      return device + ": permission denied (is your user in the dialout group?)";
    case EBUSY:
      return inUseReason(device);
    case EINTR:
      return device + ": did not open within 3 seconds";
    case EISDIR:  // a folder, named where the device belongs
      return notSerialReason(device);
    default:
      return device + ": " + std::strerror(error);
  }
}

std::optional<pid_t> flockHolderOf(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return std::nullopt;
  // Uses st_dev, the device of the file system holding the node, to match the numbers /proc/locks
  // writes.
  return flockHolder(fileText("/proc/locks"), major(info.st_dev), minor(info.st_dev), info.st_ino);
}

std::string inUseReason(const std::string& device) {
  {
    const std::optional<pid_t> pid = flockHolderOf(device);
    if (pid) {
      // comm ends in a newline, which is stripped; an empty or unreadable name falls back to the
      // generic text.
      std::string name = fileText("/proc/" + std::to_string(*pid) + "/comm");
      while (!name.empty() && name.back() == '\n') name.pop_back();
      if (!name.empty()) {
        return device + ": in use by " + name + " (pid " + std::to_string(*pid) + ")";
      }
    }
  }
  return device + ": in use by another program";
}

std::string notSerialReason(const std::string& device) { return device + ": not a serial device"; }

std::string refusedSettingsReason(const std::string& device) {
  return device + ": the line refused these settings";
}

std::optional<pid_t> flockHolder(std::string_view locksText, unsigned major, unsigned minor,
                                 unsigned long inode) {
  std::size_t start = 0;
  while (start < locksText.size()) {
    std::size_t end = locksText.find('\n', start);
    if (end == std::string_view::npos) end = locksText.size();
    const std::vector<std::string> w = words(locksText.substr(start, end - start));
    // Steps past the newline; for a last line without one, start becomes larger than the size and
    // the loop ends.
    start = end + 1;
    // "N: FLOCK ADVISORY WRITE pid MM:mm:inode 0 EOF"; a waiter has "->" after the number.
    if (w.size() < 6 || w[1] != "FLOCK") continue;
    unsigned lineMajor = 0;
    unsigned lineMinor = 0;
    unsigned long lineInode = 0;
    if (!parseFileId(w[5], lineMajor, lineMinor, lineInode)) continue;
    if (lineMajor != major || lineMinor != minor || lineInode != inode) continue;
    char* pidEnd = nullptr;
    const long pid = std::strtol(w[4].c_str(), &pidEnd, 10);
    // The pid word must be all digits and positive; the first matching line wins.
    if (*pidEnd != '\0' || pid <= 0) continue;
    return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

}  // namespace mvex
