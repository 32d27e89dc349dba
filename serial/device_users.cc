/*
 * Finds which processes hold a terminal node by walking the proc tree and comparing each process's
 * fd link targets with the node's path. For a pts node, a process that also holds the ptmx master
 * of the same index is left out, so a program serving its own terminal is not reported as its
 * user. It also tells whether a character device's numbers belong to a tty driver by parsing
 * /proc/tty/drivers text.
 */
#include "serial/device_users.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "io/small_file.h"

namespace mvex {
namespace {

// The names in a folder; empty when it cannot be read.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<long> wholeNumber(std::string_view text) {
  // An empty text, any non-digit such as a sign or blank, or more than ten digits gives no number.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string linkText(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  // readlink writes no terminating null, so the returned length bounds the copy; a failure gives
  // an empty text, which matches no node.
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

bool isPtmx(const std::string& target) {
  return target == "/dev/ptmx" || target == "/dev/pts/ptmx";
}

// The words of a line, split at blanks.
std::vector<std::string_view> lineWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Whether `minor` is in "N" or "A-B".
bool inMinorRange(std::string_view range, unsigned minor) {
  const size_t dash = range.find('-');
  const std::optional<long> low = wholeNumber(range.substr(0, dash));
  // With no dash, low and high are one number, so "64" matches only 64 while "64-111" matches 64
  // through 111; a side that is not a number matches nothing.
  const std::optional<long> high =
      dash == std::string_view::npos ? low : wholeNumber(range.substr(dash + 1));
  return low && high && *low <= static_cast<long>(minor) && static_cast<long>(minor) <= *high;
}

}  // namespace

bool isTerminalNumber(std::string_view driversText, unsigned major, unsigned minor) {
  size_t start = 0;
  while (start < driversText.size()) {
    size_t end = driversText.find('\n', start);
    if (end == std::string_view::npos) end = driversText.size();
    const std::vector<std::string_view> words = lineWords(driversText.substr(start, end - start));
    start = end + 1;
    // The last three words before the type: major, minors; the name and node come first.
    if (words.size() < 5) continue;
    // In "serial /dev/ttyS 4 64-111 serial", the major is third from the end and the minor range
    // second from the end, so 4:70 matches.
    const std::optional<long> driverMajor = wholeNumber(words[words.size() - 3]);
    if (driverMajor && *driverMajor == static_cast<long>(major) &&
        inMinorRange(words[words.size() - 2], minor)) {
      return true;
    }
  }
  return false;
}

bool isTerminalDevice(const std::string& node) {
  struct stat info {};
  if (::stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const std::string drivers = smallFileText("/proc/tty/drivers");
  if (drivers.empty()) return true;  // nothing to tell by: the open says what it is
  return isTerminalNumber(drivers, major(info.st_rdev), minor(info.st_rdev));
}

std::optional<int> ptsNumber(std::string_view node) {
  constexpr std::string_view kPrefix = "/dev/pts/";
  if (!node.starts_with(kPrefix)) return std::nullopt;
  // "/dev/pts/3" gives 3; "/dev/pts/ptmx" gives nothing.
  const std::optional<long> number = wholeNumber(node.substr(kPrefix.size()));
  if (!number) return std::nullopt;
  return static_cast<int>(*number);
}

std::optional<int> ttyIndex(std::string_view fdinfoText) {
  constexpr std::string_view kKey = "tty-index:";
  size_t start = 0;
  while (start < fdinfoText.size()) {
    size_t end = fdinfoText.find('\n', start);
    if (end == std::string_view::npos) end = fdinfoText.size();
    std::string_view line = fdinfoText.substr(start, end - start);
    start = end + 1;
    // Only a line starting with the key counts; blanks after it are skipped, and a value that is
    // not a number lets the search go on.
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const std::optional<long> number = wholeNumber(line);
    if (number) return static_cast<int>(*number);
  }
  return std::nullopt;
}

std::string programName(const std::string& procRoot, pid_t pid) {
  std::string name = smallFileText(procRoot + "/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string userText(const DeviceUser& user) {
  // An empty program name, from an unreadable or missing comm file, is written as "another
  // program".
  return (user.program.empty() ? std::string("another program") : user.program) + " (pid " +
         std::to_string(user.pid) + ")";
}

std::vector<DeviceUser> deviceUsers(const std::string& procRoot, const std::string& node,
                                    pid_t self) {
  const std::optional<int> pts = ptsNumber(node);
  std::vector<DeviceUser> users;
  for (const std::string& entry : folderNames(procRoot)) {
    const std::optional<long> pid = wholeNumber(entry);
    // Non-numeric proc entries and the caller's own pid are skipped.
    if (!pid || *pid == self) continue;
    const std::string process = procRoot + "/" + entry;
    bool holdsNode = false;
    bool holdsMaster = false;
    for (const std::string& fd : folderNames(process + "/fd")) {
      const std::string target = linkText(process + "/fd/" + fd);
      if (target == node) holdsNode = true;
      // For a ptmx descriptor, the fdinfo tty-index tells which pts it is the master of; this is
      // only checked when the node is a pts.
      if (pts && isPtmx(target) && ttyIndex(smallFileText(process + "/fdinfo/" + fd)) == pts) {
        holdsMaster = true;
      }
    }
    if (holdsNode && !holdsMaster) {
      users.push_back({static_cast<pid_t>(*pid), programName(procRoot, static_cast<pid_t>(*pid))});
    }
  }
  // Sorted by pid so the result does not depend on the proc folder's listing order.
  std::sort(users.begin(), users.end(),
            [](const DeviceUser& a, const DeviceUser& b) { return a.pid < b.pid; });
  return users;
}

}  // namespace mvex
