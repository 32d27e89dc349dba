#include "serial/device_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <system_error>

#include "io/small_file.h"

namespace mvex {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;

std::string attribute(const fs::path& folder, const char* name) {
  std::string text = smallFileText((folder / name).string());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The system's name for a path inside the root: the root taken off again.
std::string onSystem(const std::string& root, const fs::path& inside) {
  const std::string text = inside.string();
  if (root == "/" || root.empty()) return text;
  const std::string base = fs::path(root).lexically_normal().string();
  if (text.starts_with(base)) return text.substr(base.size());
  return text;
}

// The driver of the device, or of the nearest device above it that has one: recent kernels
// put a serial core's own port and controller devices (bus serial-base) between a UART's line
// and its real device, whose driver is the one that tells what it is.
std::string driverAbove(const fs::path& device) {
  for (fs::path folder = device; folder.has_relative_path(); folder = folder.parent_path()) {
    std::error_code error;
    const fs::path target = fs::read_symlink(folder / "driver", error);
    if (!error && target.string().find("/serial-base/") == std::string::npos) {
      return target.filename().string();
    }
    if (folder.parent_path() == folder || folder.filename() == "devices") break;
  }
  return {};
}

// The USB device above `device` (the nearest folder with an idVendor) and the interface right
// below it.
std::optional<UsbIdentity> usbAbove(const fs::path& device) {
  fs::path interface;
  for (fs::path folder = device; folder.has_relative_path(); folder = folder.parent_path()) {
    if (pathExists(folder / "idVendor")) {
      UsbIdentity usb;
      usb.vendorId = attribute(folder, "idVendor");
      usb.productId = attribute(folder, "idProduct");
      usb.manufacturer = attribute(folder, "manufacturer");
      usb.product = attribute(folder, "product");
      usb.serial = attribute(folder, "serial");
      usb.portPath = folder.filename().string();
      if (!interface.empty()) usb.interfaceNumber = attribute(interface, "bInterfaceNumber");
      return usb;
    }
    interface = folder;
    if (folder.parent_path() == folder) break;
  }
  return std::nullopt;
}

}  // namespace

std::string underRoot(const std::string& root, std::string_view path) {
  if (root.empty() || root == "/") return std::string(path);
  return (fs::path(root) / fs::path(path).relative_path()).string();
}

std::optional<DeviceIdentity> readDeviceIdentity(const std::string& root, const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return std::nullopt;
  const fs::path real = fs::canonical(underRoot(root, absolute.string()), error);
  if (error) return std::nullopt;
  DeviceIdentity identity;
  identity.node = onSystem(root, real);
  if (identity.node.starts_with("/dev/pts/")) identity.pseudoTerminal = true;
  if (root == "/" || root.empty()) {
    struct stat info {};
    if (::stat(real.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
      const unsigned majorNumber = major(info.st_rdev);
      identity.numbers = std::to_string(majorNumber) + ":" + std::to_string(minor(info.st_rdev));
      if (majorNumber >= kFirstPtsMajor && majorNumber <= kLastPtsMajor) {
        identity.pseudoTerminal = true;
      }
    }
  }
  const fs::path classEntry = fs::path(underRoot(root, "/sys/class/tty")) / real.filename();
  const fs::path ttyFolder = fs::canonical(classEntry, error);
  if (error) return identity;
  if (const std::string numbers = attribute(ttyFolder, "dev"); !numbers.empty()) {
    identity.numbers = numbers;
  }
  identity.portType = attribute(ttyFolder, "type");
  const fs::path device = fs::canonical(ttyFolder / "device", error);
  if (error) return identity;
  identity.driver = driverAbove(device);
  identity.usb = usbAbove(device);
  return identity;
}

bool sameBoard(const DeviceIdentity& before, const DeviceIdentity& now) {
  if (before.pseudoTerminal || now.pseudoTerminal) return false;
  if (before.usb.has_value() != now.usb.has_value()) return false;
  if (before.usb) {
    const UsbIdentity& a = *before.usb;
    const UsbIdentity& b = *now.usb;
    if (a.vendorId != b.vendorId || a.productId != b.productId ||
        a.interfaceNumber != b.interfaceNumber || a.serial != b.serial) {
      return false;
    }
    return !a.serial.empty() || a.portPath == b.portPath;
  }
  return before.numbers == now.numbers && before.driver == now.driver;
}

std::string boardDescription(const DeviceIdentity& identity) {
  if (identity.usb) {
    const UsbIdentity& usb = *identity.usb;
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
