#ifndef MVEX_APP_DEVICE_KEEPER_H_
#define MVEX_APP_DEVICE_KEEPER_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/line_keeper.h"
#include "serial/device_identity.h"
#include "serial/device_watch.h"
#include "serial/serial_port.h"

namespace mvex {

/// Gets a local serial device back once it is plugged in again: watches its path (through
/// DeviceWatch) and opens it again with the same port settings and lock, keeping what the
/// board sent since it came back. Only the same board is opened again: what the line is was
/// read at the start (see serial/device_identity.h). A device named through a link is the
/// board whatever comes back at the link; a device node named directly must come back with
/// the same identity; a pseudo-terminal named directly never comes back (its number goes to
/// the next terminal window). A device back but held by another program is tried again once a
/// second until it is free.
class DeviceKeeper final : public LineKeeper {
 public:
  /// How often a device back but in use by another program is tried again.
  static constexpr std::chrono::milliseconds kInUseRetry{1000};

  /// A keeper for `port`, open on `devicePath`, opening it again with the settings it is open
  /// with now; `name` is what messages call the line; `root` is where the system's /sys and
  /// /dev are read ("/" but in tests). Reads the line's identity now, while it is open.
  DeviceKeeper(SerialPort& port, std::string devicePath, std::string name, std::string root = "/");

  void lost(TimePoint now) override;
  int watchFd() override;
  std::optional<TimePoint> retryAt() override { return retryAt_; }
  bool tryBack(TimePoint now) override;
  const std::string& name() const override { return name_; }
  std::string lostMessage() const override;
  std::string backMessage() const override;
  std::vector<std::string> takeNotes() override;

  /// Whether the line never comes back (a pseudo-terminal named directly).
  bool neverBack() const;

  /// Whether what is at the device path now may be opened as the board: anything at a link,
  /// else the same identity. On a stranger, a note says what is there (once while it stays).
  bool sameBoardThere();

 private:
  void say(const std::string& note);

  SerialPort& port_;
  PortSpec portSpec_;
  std::string devicePath_;
  std::string name_;
  std::string root_;
  bool namedThroughLink_ = false;
  std::optional<DeviceIdentity> identity_;
  std::optional<DeviceWatch> watch_;
  std::optional<TimePoint> retryAt_;
  std::vector<std::string> notes_;
  std::string lastNote_;  ///< said already while the line stays lost
};

}  // namespace mvex

#endif  // MVEX_APP_DEVICE_KEEPER_H_
