#include "serial/serial_port.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "io/error_number.h"
#include "serial/alarm_guard.h"
#include "serial/device_users.h"
#include "serial/line_settings.h"
#include "serial/open_reason.h"
#include "serial/port_lock.h"

namespace mvex {
namespace {

constexpr unsigned kAlarmSeconds = 3;

// Opens the device within the alarm's time; a signal other than the alarm does not make the
// open fail.
// `error` is set to the open's errno on failure.
UniqueFd openWithAlarm(const std::string& path, int& error) {
  AlarmGuard guard(kAlarmSeconds);
  while (true) {
    // O_CLOEXEC keeps commands run by the terminal from inheriting the line.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    error = errno;
    if (fd >= 0 || error != EINTR || guard.expired()) return UniqueFd(fd);
  }
}

// Applies `settings`, again after an interrupted call. False when the device refuses them.
bool applySettings(int fd, int when, const termios& settings) {
  int rc = 0;
  do {
    rc = ::tcsetattr(fd, when, &settings);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Puts `saved` back, sending queued output first. Output held back by flow control (an XOFF
// from the far end, or CTS down) would keep that wait going for ever, so the wait is bounded
// by the alarm and the queued output is then discarded instead.
void restoreSettings(int fd, const termios& saved) {
  int rc = 0;
  int error = 0;
  {
    AlarmGuard guard(kAlarmSeconds);
    rc = ::tcsetattr(fd, TCSAFLUSH, &saved);
    error = errno;
  }
  if (rc != 0 && error == EINTR) {
    (void)::tcflush(fd, TCIOFLUSH);  // best effort: the settings below matter more
    (void)applySettings(fd, TCSANOW, saved);
  }
}

}  // namespace

SerialPort::~SerialPort() {
  if (isOpen()) (void)closePort();  // always 0 for an open port
}

OpenResult SerialPort::openPort(std::string_view specText) {
  PortSpec portSpec;
  if (parsePortSpec(specText, portSpec) != ErrorNumber::kSuccess || portSpec.irValue != 0) {
    return {ErrorNumber::kBadCall, std::string(specText) + ": not a usable port setting"};
  }
  return openWith(portSpec, true);
}

OpenResult SerialPort::openPort(const PortSpec& portSpec) { return openWith(portSpec, true); }

OpenResult SerialPort::reopenPort(const PortSpec& portSpec) { return openWith(portSpec, false); }

OpenResult SerialPort::openWith(const PortSpec& portSpec, bool flush) {
  if (isOpen()) return {ErrorNumber::kBadCall, "the port is already open"};
  if (portSpec.irValue != 0) {
    return {ErrorNumber::kBadCall, devicePath(portSpec) + ": not a usable port setting (IR)"};
  }
  speed_t code = B0;
  if (!rateCode(portSpec.baudRate, code)) {
    return {ErrorNumber::kBadCall, devicePath(portSpec) + ": rate " +
                                       std::to_string(portSpec.baudRate) + " is not supported"};
  }
  OpenResult opened = openDevice(portSpec, code, flush);
  if (opened.status != ErrorNumber::kSuccess) return opened;
  portNumber_ = portSpec.portNumber;
  portSpec_ = portSpec;
  return opened;
}

namespace {

// What a lock that holds the device says, after the device path.
std::string heldReason(const LockResult& lock, const std::string& procRoot) {
  switch (lock.outcome) {
    case LockOutcome::kHeld:
      return "in use by " + userText({lock.holder, programName(procRoot, lock.holder)});
    case LockOutcome::kUnreadable:
      return "in use: " + lock.path + " is a lock file mvexterm cannot read";
    case LockOutcome::kNotLockFile:
      return "in use: " + lock.path + " is not a lock file";
    case LockOutcome::kTaken:
      break;
  }
  return {};
}

}  // namespace

// Before the device is opened (an open can reset a board through DTR): a live lock file (or
// one that cannot be read, or is no lock file at all), a flock or, unless sharing, a process
// that holds the device open says another program has it. Stale lock files are replaced by ours.
OpenResult SerialPort::checkOthers(const std::string& path) {
  char resolved[PATH_MAX];
  // Only a terminal device has other programs to respect; for anything else the open says why.
  if (::realpath(path.c_str(), resolved) == nullptr || !isTerminalDevice(resolved)) return {};
  const std::string node = resolved;
  const pid_t self = ::getpid();
  LockResult lock = lockFile_.acquire(rules_.lockFolders, node, self);
  notes_.insert(notes_.end(), lock.notes.begin(), lock.notes.end());
  // Said only once the line is open: a device that does not open (yet) needs no word of it.
  unplacedNotes_ = std::move(lock.unplaced);
  std::string why;
  if (lock.outcome != LockOutcome::kTaken) {
    why = path + ": " + heldReason(lock, rules_.procRoot);
  } else if (const std::optional<pid_t> holder = flockHolderOf(path); holder && *holder != self) {
    why = inUseReason(path);
  } else if (!rules_.share) {
    const std::vector<DeviceUser> users = deviceUsers(rules_.procRoot, node, self);
    if (!users.empty()) why = path + ": in use by " + userText(users.front()) + ", without a lock";
  }
  if (why.empty()) return {};
  lockFile_.release();
  inUse_ = true;
  return {ErrorNumber::kCannotOpen, why};
}

OpenResult SerialPort::openDevice(const PortSpec& portSpec, speed_t code, bool flush) {
  const std::string path = devicePath(portSpec);
  inUse_ = false;
  unplacedNotes_.clear();
  if (OpenResult others = checkOthers(path); others.status != ErrorNumber::kSuccess) return others;
  // Every failure below gives up the lock files taken above.
  const auto fail = [this](ErrorNumber rc, std::string why) {
    lockFile_.release();
    return OpenResult{rc, std::move(why)};
  };
  int openError = 0;
  UniqueFd fd = openWithAlarm(path, openError);
  if (!fd.valid()) return fail(ErrorNumber::kCannotOpen, openErrorReason(path, openError));
  termios saved{};
  if (::tcgetattr(fd.get(), &saved) != 0) {  // not a terminal; fd closes
    const int error = errno;
    return fail(ErrorNumber::kBadCall,
                error == ENOTTY ? notSerialReason(path) : refusedSettingsReason(path));
  }
  // Locked before anything is changed, so that another program's line keeps its settings.
  if (lockPort(fd.get()) != ErrorNumber::kSuccess) {
    inUse_ = true;
    return fail(ErrorNumber::kCannotOpen, inUseReason(path));
  }
  termios working{};
  if ((flush && ::tcflush(fd.get(), TCIOFLUSH) != 0) || ::tcgetattr(fd.get(), &working) != 0) {
    restoreSettings(fd.get(), saved);
    return fail(ErrorNumber::kBadCall, refusedSettingsReason(path));
  }
  const termios applied = lineSettings(working, portSpec, code);
  if (!applySettings(fd.get(), flush ? TCSAFLUSH : TCSANOW, applied)) {
    restoreSettings(fd.get(), saved);
    return fail(ErrorNumber::kBadCall, refusedSettingsReason(path));
  }
  fd_ = std::move(fd);
  savedSettings_ = saved;
  appliedSettings_ = applied;
  notes_.insert(notes_.end(), unplacedNotes_.begin(), unplacedNotes_.end());
  unplacedNotes_.clear();
  return {};
}

LineRead SerialPort::read(std::string& out, size_t limit) {
  if (!isOpen()) return {LineEvent::kFailed, EBADF};
  const size_t start = out.size();
  while (out.size() - start < limit) {
    const size_t room = std::min(readBuffer_.size(), limit - (out.size() - start));
    ssize_t got = 0;
    int error = 0;
    do {
      got = ::read(fd_.get(), readBuffer_.data(), room);
      error = errno;
    } while (got < 0 && error == EINTR);
    if (got > 0) out.append(readBuffer_.data(), static_cast<size_t>(got));
    // A read that did not fill the room emptied the driver's queue: asking again would only
    // cost a call. Bytes already taken are reported first; an end or failure behind them shows
    // on the next read, so nothing received is held back by it.
    if (got > 0 && static_cast<size_t>(got) == room) continue;
    if (out.size() > start) break;
    if (got == 0) return {LineEvent::kHungUp, 0};
    if (error == EAGAIN || error == EWOULDBLOCK) return {LineEvent::kNothing, 0};
    return {LineEvent::kFailed, error};
  }
  return {LineEvent::kBytes, 0};
}

ErrorNumber SerialPort::writeText(std::string_view text) {
  if (!isOpen()) return ErrorNumber::kBadCall;
  return writeSome(text) == text.size() ? ErrorNumber::kSuccess : ErrorNumber::kInputOutput;
}

size_t SerialPort::writeSome(std::string_view text) {
  if (!isOpen() || text.empty()) return 0;
  // The device is open without blocking: a write never waits for room, so no alarm needs to
  // bound it (three system calls fewer for every key and every upload byte).
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd_.get(), text.data() + done, text.size() - done);
    const int error = errno;
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && error == EINTR) {
      continue;
    } else {
      break;  // full output queue or a failing device: the rest is the caller's
    }
  }
  return done;
}

ErrorNumber SerialPort::closePort() {
  if (!isOpen()) return ErrorNumber::kBadCall;
  restoreSettings(fd_.get(), savedSettings_);
  fd_.reset();
  lockFile_.release();  // after the close: the next program finds the line as we left it
  portNumber_ = 0;
  portSpec_ = PortSpec{};
  return ErrorNumber::kSuccess;
}

}  // namespace mvex
