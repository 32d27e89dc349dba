#include "serial/device_watch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "io/path_lookup.h"
#include "io/path_text.h"

namespace mvex {
namespace {

constexpr int kMostLinks = 8;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// `path` made absolute and normal; as it is, only normalised, when it cannot be made absolute.
std::string normalAbsolute(const std::string& path) {
  const PathLookup absolute = absolutePath(path);
  return normalPath(absolute.found() ? absolute.path : path);
}

}  // namespace

std::vector<std::string> foldersToWatch(const std::string& devicePath) {
  std::vector<std::string> folders;
  std::string path = normalAbsolute(devicePath);
  for (int links = 0; links <= kMostLinks; ++links) {
    const std::string folder = parentPath(path);
    std::string nearest = folder;
    while (!isFolder(nearest) && hasRelativePart(nearest)) nearest = parentPath(nearest);
    if (std::find(folders.begin(), folders.end(), nearest) == folders.end()) {
      folders.push_back(nearest);
    }
    if (nearest != folder) break;  // the link (or device) cannot be there yet
    if (!isLink(path)) break;
    const PathLookup target = linkTarget(path);
    if (!target.found()) break;
    path = normalAbsolute(joinPath(folder, target.path));
  }
  return folders;
}

DeviceWatch::DeviceWatch(std::string devicePath) : path_(std::move(devicePath)) {
  inotify_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  arm();
}

std::optional<std::chrono::milliseconds> DeviceWatch::fallbackInterval() const {
  if (inotify_.valid()) return std::nullopt;
  return kFallbackInterval;
}

bool DeviceWatch::deviceExists() const {
  struct stat info {};
  return ::stat(path_.c_str(), &info) == 0;
}

// Adds the watches the path needs now before removing those it no longer needs, so that no
// moment passes unwatched. A folder watched already keeps its watch (inotify gives the same
// number back).
void DeviceWatch::arm() {
  if (!inotify_.valid()) return;
  folders_ = foldersToWatch(path_);
  std::vector<int> watches;
  for (const std::string& folder : folders_) {
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kFolderEvents);
    if (wd >= 0) watches.push_back(wd);
  }
  for (const int old : watches_) {
    // A folder that was deleted has lost its watch already; the call then fails harmlessly.
    if (std::find(watches.begin(), watches.end(), old) == watches.end()) {
      (void)::inotify_rm_watch(inotify_.get(), old);
    }
  }
  watches_ = std::move(watches);
}

bool DeviceWatch::handleEvents() {
  bool changed = !inotify_.valid();
  if (inotify_.valid()) {
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> events;
    while (true) {
      const ssize_t got = ::read(inotify_.get(), events.data(), events.size());
      if (got > 0) {
        changed = true;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;  // EAGAIN: everything read
    }
    if (changed) arm();
  }
  if (!changed || !deviceExists()) return false;
  triesLeft_ = kRetries;
  return true;
}

std::optional<std::chrono::milliseconds> DeviceWatch::retryIn() {
  if (triesLeft_ <= 0) return std::nullopt;
  --triesLeft_;
  return kRetryDelay;
}

}  // namespace mvex
