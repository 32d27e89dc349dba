/*
 * Builds the machine's list of serial devices from the tty class folder. Each entry is identified
 * with readDeviceIdentity and kept only if it is a USB line or a UART with a nonzero port type. It
 * then gets its by-id and by-path links and the processes that lock or hold it. listingLine and
 * listingText turn the list into text with control bytes escaped.
 */
#include "serial/device_listing.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "io/folder_reader.h"
#include "io/text.h"
#include "serial/device_users.h"
#include "serial/lock_file.h"
#include "serial/open_reason.h"
#include "serial/uart_type.h"

namespace mvex {
namespace {

bool isSerialDevice(const DeviceIdentity& identity) {
  if (identity.pseudoTerminal) return false;
  if (identity.usb) return true;
  // A device without USB counts only when it has a driver and a port type other than "0", which
  // drops driverless consoles and type-0 ports.
  return !identity.driver.empty() && !identity.portType.empty() && identity.portType != "0";
}

std::vector<std::string> stableNames(const std::string& root, const std::string& node) {
  std::vector<std::string> names;
  for (const char* folder : {"/dev/serial/by-id", "/dev/serial/by-path"}) {
    // Every link in both folders is resolved and kept if it reaches this node, so by-id names
    // always come before by-path names.
    for (const std::string& name : sortedFolderNames(underRoot(root, folder))) {
      const std::string link = std::string(folder) + "/" + name;
      const std::optional<DeviceIdentity> target = readDeviceIdentity(root, link);
      if (target && target->node == node) names.push_back(link);
    }
  }
  return names;
}

// Who has the device: lock holders first; a holder that also has it open is named once.
std::vector<std::string> holders(const ListingPlaces& places, const std::string& node) {
  std::vector<std::string> found;
  std::vector<pid_t> named;
  for (const std::string& folder : places.lockFolders) {
    const std::string path = folder + "/" + lockFileName(node);
    // Read as a start reads it: a link or FIFO at the name is never opened.
    const LockFileRead lock = readLockFile(path);
    if (lock.state == LockFileState::kUnreadable) {
      found.push_back("locked: " + path + " is a lock file mvexterm cannot read");
    } else if (lock.state == LockFileState::kNotPlain) {
      found.push_back("locked: " + path + " is not a lock file");
    } else if (lock.state == LockFileState::kNamesPid &&
               (::kill(lock.pid, 0) == 0 || errno == EPERM)) {
      found.push_back("locked by " + userText({lock.pid, programName(places.procRoot, lock.pid)}) +
                      " in " + path);
      named.push_back(lock.pid);
    }
  }
  // flockHolderOf looks at the real machine, so it is only asked when the root is "/".
  if (places.root == "/") {
    if (const std::optional<pid_t> pid = flockHolderOf(node)) {
      found.push_back("locked by " + userText({*pid, programName(places.procRoot, *pid)}));
      named.push_back(*pid);
    }
  }
  // Passing 0 as self excludes no listed process; pids already named from a lock are skipped here.
  for (const DeviceUser& user : deviceUsers(places.procRoot, node, 0)) {
    if (std::find(named.begin(), named.end(), user.pid) != named.end()) continue;
    found.push_back("in use by " + userText(user));
  }
  return found;
}

std::string whatItIs(const DeviceIdentity& identity) {
  std::string text;
  if (identity.usb) {
    const UsbIdentity& usb = *identity.usb;
    text = "USB " + usb.vendorId + ":" + usb.productId;
    if (!usb.manufacturer.empty()) text += " " + usb.manufacturer;
    if (!usb.product.empty()) text += " " + usb.product;
    if (!usb.serial.empty()) text += ", serial " + usb.serial;
    if (!usb.interfaceNumber.empty()) text += ", interface " + usb.interfaceNumber;
    text += ", port " + usb.portPath;
  } else {
    // A UART goes by its type's name with " UART" added unless the name already starts with it:
    // type 4 gives "16550A UART", and unknown type 99 gives "UART type 99".
    text = uartTypeName(identity.portType);
    if (!text.starts_with("UART")) text += " UART";
  }
  if (!identity.driver.empty()) text += " (" + identity.driver + ")";
  return text;
}

}  // namespace

std::vector<ListedDevice> listDevices(const ListingPlaces& places) {
  std::vector<ListedDevice> devices;
  for (const std::string& name : sortedFolderNames(underRoot(places.root, "/sys/class/tty"))) {
    const std::optional<DeviceIdentity> identity = readDeviceIdentity(places.root, "/dev/" + name);
    if (!identity || !isSerialDevice(*identity)) continue;
    ListedDevice device;
    device.identity = *identity;
    device.stableNames = stableNames(places.root, identity->node);
    device.holders = holders(places, identity->node);
    devices.push_back(std::move(device));
  }
  return devices;
}

std::string listingLine(const ListedDevice& device) {
  // An empty COM name leaves the parenthesis out, as for ttyS4 and USB nodes.
  const std::string dosName = comName(device.identity.node);
  std::string line = device.identity.node + (dosName.empty() ? "" : " (" + dosName + ")") + ": " +
                     whatItIs(device.identity);
  for (const std::string& name : device.stableNames) line += "; " + name;
  for (const std::string& holder : device.holders) line += "; " + holder;
  // Names, USB strings and programs' names come from others: none may act on the terminal.
  return escapeControls(line);
}

std::string listingText(const std::vector<ListedDevice>& devices) {
  if (devices.empty()) return "No serial device found.\n";
  std::string text;
  for (const ListedDevice& device : devices) text += listingLine(device) + "\n";
  return text;
}

}  // namespace mvex
