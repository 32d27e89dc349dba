#ifndef MVEX_SERIAL_SYS_FIXTURE_H_
#define MVEX_SERIAL_SYS_FIXTURE_H_

// Small trees shaped like a real machine's /sys, /dev and /proc, for the tests of device
// identity, listing and users.

#include <string>

#include "io/scratch_dir.h"

namespace mvex::fixture {

/// What a USB device says of itself.
struct UsbDevice {
  std::string portPath;                                            ///< "1-1"
  std::string vendorId, productId, manufacturer, product, serial;  ///< serial empty: none
};

/// A root folder with /sys/class/tty, /sys/devices, /dev and /proc, filled by the calls below.
class SysTree {
 public:
  SysTree();
  const std::string& root() const { return scratch_.path(); }

  /// A USB serial adapter's port (ttyUSBn: a port device under the interface, as usb-serial
  /// drivers make it) on interface `interface` of `usb`.
  void addUsbSerial(const std::string& tty, const UsbDevice& usb, int interface,
                    const std::string& driver, const std::string& numbers);
  /// A USB CDC ACM line (ttyACMn right under its interface).
  void addUsbAcm(const std::string& tty, const UsbDevice& usb, int interface,
                 const std::string& numbers);
  /// A platform UART of port type `type` ("0": no port behind it).
  void addUart(const std::string& tty, const std::string& type, const std::string& numbers);
  /// A virtual console: in sysfs, but no device behind it.
  void addConsole(const std::string& tty, const std::string& numbers);
  /// A pseudo-terminal node /dev/pts/N (not in sysfs).
  void addPts(int number);
  /// A link `link` (absolute in the tree, e.g. "/dev/serial/by-id/x") to `target` (same).
  void addLink(const std::string& link, const std::string& target);
  /// Removes what the tree holds at `path` (a node, a link, a class entry).
  void remove(const std::string& path);
  /// Process `pid` named `program`, with descriptor `fd` linked to `target` and, for a ptmx
  /// descriptor, fdinfo naming its tty-index.
  void addProcessFd(int pid, const std::string& program, int fd, const std::string& target,
                    int ttyIndex = -1);

  /// The tree's path of `path` on the system.
  std::string at(const std::string& path) const { return root() + path; }

 private:
  void attribute(const std::string& folder, const std::string& name, const std::string& text);
  void link(const std::string& link, const std::string& target);
  std::string usbFolder(const UsbDevice& usb);
  void classEntry(const std::string& tty, const std::string& ttyFolder, const std::string& numbers);

  ScratchDir scratch_;
};

/// A machine with a USB adapter with a serial number (ttyUSB0, FTDI FT232R, A1B2C3, port 1-1)
/// and one without (ttyUSB1, port 1-3), a CDC board with two interfaces (ttyACM0 and ttyACM1,
/// port 1-2), a UART with a port (ttyS0, type 4) and one without (ttyS1, type 0), a virtual
/// console (tty1), a pseudo-terminal (/dev/pts/3), a by-id link to ttyUSB0 and a by-path link
/// to ttyACM1.
void addSampleMachine(SysTree& tree);

}  // namespace mvex::fixture

#endif  // MVEX_SERIAL_SYS_FIXTURE_H_
