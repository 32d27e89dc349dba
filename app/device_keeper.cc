#include "app/device_keeper.h"

#include <utility>

namespace mvex {

DeviceKeeper::DeviceKeeper(SerialPort& port, std::string specText, std::string devicePath,
                           std::string name)
    : port_(port),
      specText_(std::move(specText)),
      devicePath_(std::move(devicePath)),
      name_(std::move(name)) {}

void DeviceKeeper::lost() {
  (void)port_.closePort();  // gives up the lock; the settings of a vanished device cannot matter
  watch_.emplace(devicePath_);
  // The device may be back already, before the watch was armed: one try at once.
  retryAt_ = Clock::now();
}

int DeviceKeeper::watchFd() { return watch_ ? watch_->fd() : -1; }

bool DeviceKeeper::tryBack() {
  if (!watch_) return false;
  const TimePoint now = Clock::now();
  const bool due = retryAt_ && now >= *retryAt_;
  const bool changed = watch_->handleEvents();
  if (!due && !changed) return false;
  retryAt_.reset();
  if (watch_->deviceExists() && port_.reopenPort(specText_, nullptr) == ErrorNumber::kSuccess) {
    watch_.reset();
    return true;
  }
  // A device node often appears before its permissions are set: a few more tries, then wait
  // for the next change. Without inotify the fallback interval keeps looking.
  std::optional<std::chrono::milliseconds> delay = watch_->retryIn();
  if (!delay) delay = watch_->fallbackInterval();
  if (delay) retryAt_ = now + *delay;
  return false;
}

}  // namespace mvex
