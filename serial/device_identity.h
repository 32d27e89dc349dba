#ifndef MVEX_SERIAL_DEVICE_IDENTITY_H_
#define MVEX_SERIAL_DEVICE_IDENTITY_H_

#include <optional>
#include <string>
#include <string_view>

namespace mvex {

/// What the system says a USB serial device is (the USB device and the interface the line
/// belongs to). Texts as sysfs gives them, without their line end; empty when absent.
struct UsbIdentity {
  std::string vendorId;         ///< "0403"
  std::string productId;        ///< "6001"
  std::string manufacturer;     ///< "FTDI"
  std::string product;          ///< "FT232R USB UART"
  std::string serial;           ///< "A1B2C3"
  std::string interfaceNumber;  ///< "00"
  std::string portPath;         ///< where it is plugged in: "1-1.2"

  bool operator==(const UsbIdentity&) const = default;
};

/// What a serial device node is, read from sysfs and /dev under a root folder ("/" on a real
/// machine; a fixture tree of the same shape in tests).
struct DeviceIdentity {
  std::string node;      ///< the node as the system names it, links followed: "/dev/ttyUSB0"
  std::string numbers;   ///< device numbers "MAJOR:MINOR"; empty when unknown
  std::string driver;    ///< "ftdi_sio", "cdc_acm", "serial8250"; empty when unknown
  std::string portType;  ///< a UART's port type number ("4"); empty when it has none
  std::optional<UsbIdentity> usb;
  bool pseudoTerminal = false;  ///< a /dev/pts/N node
};

/// Reads what the device at `path` is (`path` as the system names it: absolute, or relative to
/// the working directory; links are followed inside `root`). Empty when the path leads nowhere.
/// A node that sysfs does not know still gets its node, and its numbers on the real root.
std::optional<DeviceIdentity> readDeviceIdentity(const std::string& root, const std::string& path);

/// Whether `now` is the same board as `before`: for USB the vendor, product, serial number and
/// interface (the port path instead of the serial number when there is none); otherwise the
/// device numbers and the driver. A pseudo-terminal is never the same as one that went away.
bool sameBoard(const DeviceIdentity& before, const DeviceIdentity& now);

/// The board in a few words: the USB product text with its serial number ("FT232R USB UART,
/// serial A1B2C3"), else the maker, else the ids; for another device its driver; empty when
/// nothing is known.
std::string boardDescription(const DeviceIdentity& identity);

/// The path inside `root` of `path` on the system (`root` "/" leaves it as it is).
std::string underRoot(const std::string& root, std::string_view path);

}  // namespace mvex

#endif  // MVEX_SERIAL_DEVICE_IDENTITY_H_
