#ifndef MVEX_SERIAL_DEVICE_LISTING_H_
#define MVEX_SERIAL_DEVICE_LISTING_H_

#include <string>
#include <vector>

#include "serial/device_identity.h"

namespace mvex {

/// Where a listing looks: the system's root ("/"; a fixture tree in tests), its processes and
/// its lock folders.
struct ListingPlaces {
  std::string root = "/";
  std::string procRoot = "/proc";
  std::vector<std::string> lockFolders;
};

/// One serial device of the machine.
struct ListedDevice {
  DeviceIdentity identity;
  std::vector<std::string> stableNames;  ///< links under /dev/serial/by-id and by-path to it
  std::vector<std::string> holders;      ///< "in use by PROGRAM (pid N)", "locked by ..."
};

/// Every serial device sysfs knows under `places.root`, by node name, without opening any:
/// USB serial devices, and UARTs that have a real port type (not 0). Virtual consoles and
/// pseudo-terminals are not serial devices of a board and are left out.
std::vector<ListedDevice> listDevices(const ListingPlaces& places);

/// One line (no line end): the node (with its COM name for /dev/ttyS0 to /dev/ttyS3), what it
/// is (a UART by its type's name: "16550A UART"), its stable names, who has it; control bytes in
/// any of them written escaped (escapeControls).
/// "/dev/ttyUSB0: USB 0403:6001 FTDI FT232R USB UART, serial A1B2C3, interface 00, port 1-1;
/// /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0; in use by picocom (pid 7)"
std::string listingLine(const ListedDevice& device);

/// The whole listing, a line end after each line; "No serial device found.\n" for none.
std::string listingText(const std::vector<ListedDevice>& devices);

}  // namespace mvex

#endif  // MVEX_SERIAL_DEVICE_LISTING_H_
