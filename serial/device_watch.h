#ifndef MVEX_SERIAL_DEVICE_WATCH_H_
#define MVEX_SERIAL_DEVICE_WATCH_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "io/unique_fd.h"

namespace mvex {

/// Tells when a serial device that went away (unplugged) may be back, without polling: an
/// inotify watch on the device's folder. When that folder is gone too (as /dev/serial/by-id/
/// goes with the last device), the nearest folder above it that exists is watched instead, and
/// the watch moves down as the folders come back. A symbolic link on the way is followed: the
/// link's folder and its target's folder are both watched.
///
/// Use: put fd() into the loop's poll; when it is readable call handleEvents(), and when that
/// says so try to open the device. A device node often appears a moment before its
/// permissions are set: when that open fails, ask retryIn() for the delay before the next try
/// (a few tries, then wait for the next event). When inotify cannot be used fd() is -1 and the
/// caller calls handleEvents() every fallbackInterval() instead.
class DeviceWatch {
 public:
  /// Delay between the tries retryIn() allows, and their number.
  static constexpr std::chrono::milliseconds kRetryDelay{30};
  static constexpr int kRetries = 5;
  /// How often to look when inotify cannot be used.
  static constexpr std::chrono::milliseconds kFallbackInterval{1000};

  /// Starts watching for `devicePath` (absolute, or relative to the working directory).
  explicit DeviceWatch(std::string devicePath);
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  /// The descriptor to poll for readability; -1 when inotify could not be used.
  int fd() const { return inotify_.get(); }

  /// The interval at which to call handleEvents() when fd() is -1; empty otherwise.
  std::optional<std::chrono::milliseconds> fallbackInterval() const;

  /// Reads every waiting event without blocking and moves the watch to follow the folders and
  /// links that came or went. True when something changed (always, without inotify) and the
  /// device path now leads to an existing file: the caller should try to open it. Resets the
  /// tries of retryIn().
  bool handleEvents();

  /// After an open that handleEvents() invited has failed: the delay before trying again, for
  /// kRetries tries kRetryDelay apart; then empty (wait for the next event).
  std::optional<std::chrono::milliseconds> retryIn();

  /// Whether the device path now leads to an existing file (links followed).
  bool deviceExists() const;

  /// The folders watched now (for tests and diagnostics).
  const std::vector<std::string>& watchedFolders() const { return folders_; }

 private:
  void arm();

  std::string path_;
  UniqueFd inotify_;
  std::vector<int> watches_;
  std::vector<std::string> folders_;
  int triesLeft_ = 0;
};

/// The folders to watch for `devicePath`: its folder, or the nearest existing folder above
/// it; and for each symbolic link on the way, the same for where it points (up to 8 links).
std::vector<std::string> foldersToWatch(const std::string& devicePath);

}  // namespace mvex

#endif  // MVEX_SERIAL_DEVICE_WATCH_H_
