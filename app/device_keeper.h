#ifndef MVEX_APP_DEVICE_KEEPER_H_
#define MVEX_APP_DEVICE_KEEPER_H_

#include <optional>
#include <string>

#include "app/line_keeper.h"
#include "serial/device_watch.h"
#include "serial/serial_port.h"

namespace mvex {

/// Gets a local serial device back once it is plugged in again: watches its path (through
/// DeviceWatch) and opens it again with the same port settings and lock, keeping what the
/// board sent since it came back.
class DeviceKeeper final : public LineKeeper {
 public:
  /// A keeper for `port`, open from `specText` on `devicePath`; `name` is what messages call
  /// the line.
  DeviceKeeper(SerialPort& port, std::string specText, std::string devicePath, std::string name);

  void lost() override;
  int watchFd() override;
  std::optional<TimePoint> retryAt() override { return retryAt_; }
  bool tryBack() override;
  const std::string& name() const override { return name_; }

 private:
  SerialPort& port_;
  std::string specText_;
  std::string devicePath_;
  std::string name_;
  std::optional<DeviceWatch> watch_;
  std::optional<TimePoint> retryAt_;
};

}  // namespace mvex

#endif  // MVEX_APP_DEVICE_KEEPER_H_
