/*
 * Works out what a serial device node is. It follows the given path inside a root folder to the
 * real node, then reads that node's tty class folder in sysfs for its device numbers, port type,
 * driver and the USB device above it. readDeviceIdentity fills a DeviceIdentity step by step and
 * returns what it has as soon as a later lookup fails, so missing parts leave fields empty instead
 * of failing the whole read. sameBoard and boardDescription only read a finished identity.
 */
#include "serial/device_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "io/path_lookup.h"
#include "io/path_text.h"
#include "io/small_file.h"

namespace mvex {
namespace {

// Majors in this inclusive range mark a pseudo-terminal; they are only checked when the node is
// stat'ed on the real root.
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;

std::string attribute(const std::string& folder, const char* name) {
  std::string text = smallFileText(joinPath(folder, name));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The system's name for a path inside the root: the root taken off again.
std::string onSystem(const std::string& root, const std::string& inside) {
  // Without a root there is nothing to cut off. Otherwise root /tmp/t and /tmp/t/dev/ttyUSB0 give
  // /dev/ttyUSB0, and a path outside the root comes back whole.
  if (root == "/" || root.empty()) return inside;
  const std::string base = normalPath(root);
  if (inside.starts_with(base)) return inside.substr(base.size());
  return inside;
}

// The driver of the device, or of the nearest device above it that has one: recent kernels
// put a serial core's own port and controller devices (bus serial-base) between a UART's line
// and its real device, whose driver is the one that tells what it is.
std::string driverAbove(const std::string& device) {
  // Walks up one folder at a time. A driver link whose target lies under /serial-base/ is passed
  // over, so the search goes on to the parent.
  for (std::string folder = device; hasRelativePart(folder); folder = parentPath(folder)) {
    const PathLookup target = linkTarget(joinPath(folder, "driver"));
    if (target.found() && target.path.find("/serial-base/") == std::string::npos) {
      return std::string(fileName(target.path));
    }
    // Stops at the filesystem top or at the devices folder, so the walk never leaves the device
    // tree; an empty result means no driver was found.
    if (parentPath(folder) == folder || fileName(folder) == "devices") break;
  }
  return {};
}

// The USB device above `device` (the nearest folder with an idVendor) and the interface right
// below it.
std::optional<UsbIdentity> usbAbove(const std::string& device) {
  // Holds the folder one step below the current one, which is the interface once the USB device is
  // reached.
  std::string interface;
  for (std::string folder = device; hasRelativePart(folder); folder = parentPath(folder)) {
    if (pathExists(joinPath(folder, "idVendor"))) {
      UsbIdentity usb;
      usb.vendorId = attribute(folder, "idVendor");
      usb.productId = attribute(folder, "idProduct");
      usb.manufacturer = attribute(folder, "manufacturer");
      usb.product = attribute(folder, "product");
      usb.serial = attribute(folder, "serial");
      usb.portPath = fileName(folder);
      // Stays empty when the line's own device already has an idVendor, because no interface
      // folder was passed on the way up.
      if (!interface.empty()) usb.interfaceNumber = attribute(interface, "bInterfaceNumber");
      return usb;
    }
    interface = folder;
    if (parentPath(folder) == folder) break;
  }
  return std::nullopt;
}

}  // namespace

std::string underRoot(const std::string& root, std::string_view path) {
  // An empty root counts as the real root. Otherwise root /tmp/t and /dev/tty1 give
  // /tmp/t/dev/tty1.
  if (root.empty() || root == "/") return std::string(path);
  return joinPath(root, relativePart(path));
}

std::optional<DeviceIdentity> readDeviceIdentity(const std::string& root, const std::string& path) {
  const PathLookup absolute = absolutePath(path);
  if (!absolute.found()) return std::nullopt;
  // Links such as /dev/serial/by-id/... resolve inside the root to the node they name; a path that
  // leads nowhere gives no identity.
  const PathLookup real = realPath(underRoot(root, absolute.path));
  if (!real.found()) return std::nullopt;
  DeviceIdentity identity;
  identity.node = onSystem(root, real.path);
  if (identity.node.starts_with("/dev/pts/")) identity.pseudoTerminal = true;
  // stat is only used on the real root; the sysfs dev attribute read below replaces these numbers
  // when it has any.
  if (root == "/" || root.empty()) {
    struct stat info {};
    if (::stat(real.path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
      const unsigned majorNumber = major(info.st_rdev);
      identity.numbers = std::to_string(majorNumber) + ":" + std::to_string(minor(info.st_rdev));
      if (majorNumber >= kFirstPtsMajor && majorNumber <= kLastPtsMajor) {
        identity.pseudoTerminal = true;
      }
    }
  }
  // The class entry goes by the resolved node's file name, so /dev/ttyUSB0 is looked up as
  // /sys/class/tty/ttyUSB0 under the root.
  const std::string classEntry = joinPath(underRoot(root, "/sys/class/tty"), fileName(real.path));
  const PathLookup ttyFolder = realPath(classEntry);
  if (!ttyFolder.found()) return identity;
  if (const std::string numbers = attribute(ttyFolder.path, "dev"); !numbers.empty()) {
    identity.numbers = numbers;
  }
  identity.portType = attribute(ttyFolder.path, "type");
  const PathLookup device = realPath(joinPath(ttyFolder.path, "device"));
  if (!device.found()) return identity;
  identity.driver = driverAbove(device.path);
  identity.usb = usbAbove(device.path);
  return identity;
}

bool sameBoard(const DeviceIdentity& before, const DeviceIdentity& now) {
  // A pseudo-terminal on either side never counts as the same board, even when compared with
  // itself.
  if (before.pseudoTerminal || now.pseudoTerminal) return false;
  if (before.usb.has_value() != now.usb.has_value()) return false;
  if (before.usb) {
    const UsbIdentity& a = *before.usb;
    const UsbIdentity& b = *now.usb;
    if (a.vendorId != b.vendorId || a.productId != b.productId ||
        a.interfaceNumber != b.interfaceNumber || a.serial != b.serial) {
      return false;
    }
    // Ids, interface and serial already match at this point. A serial number is enough on its own;
    // without one the plug position must also match, so two serial-less adapters of one model are
    // told apart.
    return !a.serial.empty() || a.portPath == b.portPath;
  }
  // Without USB, both the numbers (for example 4:64) and the driver must match.
  return before.numbers == now.numbers && before.driver == now.driver;
}

std::string boardDescription(const DeviceIdentity& identity) {
  if (identity.usb) {
    const UsbIdentity& usb = *identity.usb;
    // Picks the product text, else the manufacturer, else "USB vendor:product"; the serial number
    // is appended when known.
    std::string text = !usb.product.empty()        ? usb.product
                       : !usb.manufacturer.empty() ? usb.manufacturer
                                                   : "USB " + usb.vendorId + ":" + usb.productId;
    if (!usb.serial.empty()) text += ", serial " + usb.serial;
    return text;
  }
  if (!identity.driver.empty()) return identity.driver + " device";
  return {};
}

}  // namespace mvex
