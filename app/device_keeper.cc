#include "app/device_keeper.h"

#include <sys/stat.h>

#include <utility>

namespace mvex {
namespace {

bool isLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

DeviceKeeper::DeviceKeeper(SerialPort& port, std::string devicePath, std::string name,
                           std::string root)
    : port_(port),
      portSpec_(port.portSpec()),
      devicePath_(std::move(devicePath)),
      name_(std::move(name)),
      root_(std::move(root)),
      namedThroughLink_(isLink(underRoot(root_, devicePath_))),
      identity_(readDeviceIdentity(root_, devicePath_)) {}

bool DeviceKeeper::neverBack() const {
  return !namedThroughLink_ && identity_ && identity_->pseudoTerminal;
}

std::string DeviceKeeper::lostMessage() const {
  if (neverBack()) {
    return "Line lost: " + name_ + ". A pseudo-terminal does not come back; Esc and Quit to leave.";
  }
  return LineKeeper::lostMessage();
}

std::string DeviceKeeper::backMessage() const {
  if (identity_ && identity_->usb && !identity_->usb->product.empty()) {
    return "Line back: " + name_ + " (" + identity_->usb->product + ").";
  }
  return LineKeeper::backMessage();
}

std::vector<std::string> DeviceKeeper::takeNotes() { return std::exchange(notes_, {}); }

void DeviceKeeper::say(const std::string& note) {
  if (note == lastNote_) return;
  lastNote_ = note;
  notes_.push_back(note);
}

void DeviceKeeper::lost(TimePoint now) {
  (void)port_.closePort();  // gives up the locks; the settings of a vanished device cannot matter
  lastNote_.clear();
  if (neverBack()) return;  // nothing to watch: the number is the next window's
  watch_.emplace(underRoot(root_, devicePath_));
  // The device may be back already, before the watch was armed: one try at once.
  retryAt_ = now;
}

int DeviceKeeper::watchFd() { return watch_ ? watch_->fd() : -1; }

bool DeviceKeeper::sameBoardThere() {
  if (namedThroughLink_ || !identity_) return true;
  const std::optional<DeviceIdentity> now = readDeviceIdentity(root_, devicePath_);
  if (!now || sameBoard(*identity_, *now)) return true;
  std::string description = boardDescription(*now);
  if (description.empty()) description = "Another device (" + now->numbers + ")";
  say("Line lost: " + name_ + ". " + description + " is there now, not the board; still waiting.");
  return false;
}

bool DeviceKeeper::tryBack(TimePoint now) {
  if (!watch_) return false;
  const bool due = retryAt_ && now >= *retryAt_;
  const bool changed = watch_->handleEvents();
  if (!due && !changed) return false;
  retryAt_.reset();
  if (watch_->deviceExists() && !sameBoardThere()) {
    // A stranger stays until it is unplugged: the folder's events say when.
    if (const auto fallback = watch_->fallbackInterval()) retryAt_ = now + *fallback;
    return false;
  }
  const OpenResult reopened = watch_->deviceExists() ? port_.reopenPort(portSpec_)
                                                     : OpenResult{ErrorNumber::kCannotOpen, ""};
  const bool opened = reopened.status == ErrorNumber::kSuccess;
  for (const std::string& note : port_.takeNotes()) notes_.push_back(note);
  if (opened) {
    watch_.reset();
    lastNote_.clear();
    return true;
  }
  if (port_.lastOpenInUse()) {
    // Another program has it: no folder event tells when it lets go.
    say(reopened.reason);
    retryAt_ = now + kInUseRetry;
    return false;
  }
  // A device node often appears before its permissions are set: a few more tries, then wait
  // for the next change. Without inotify the fallback interval keeps looking.
  std::optional<std::chrono::milliseconds> delay = watch_->retryIn();
  if (!delay) delay = watch_->fallbackInterval();
  if (delay) retryAt_ = now + *delay;
  return false;
}

}  // namespace mvex
