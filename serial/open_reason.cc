#include "serial/open_reason.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace mvex {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// Reads "MM:mm:inode" (device numbers in hex, inode in decimal) as /proc/locks writes it.
bool parseFileId(const std::string& text, unsigned& major, unsigned& minor, unsigned long& inode) {
  const char* p = text.c_str();
  char* end = nullptr;
  major = static_cast<unsigned>(std::strtoul(p, &end, 16));
  if (end == p || *end != ':') return false;
  p = end + 1;
  minor = static_cast<unsigned>(std::strtoul(p, &end, 16));
  if (end == p || *end != ':') return false;
  p = end + 1;
  inode = std::strtoul(p, &end, 10);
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
  return flockHolder(fileText("/proc/locks"), major(info.st_dev), minor(info.st_dev), info.st_ino);
}

std::string inUseReason(const std::string& device) {
  {
    const std::optional<pid_t> pid = flockHolderOf(device);
    if (pid) {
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
    if (*pidEnd != '\0' || pid <= 0) continue;
    return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

}  // namespace mvex
