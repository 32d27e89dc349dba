/*
 * Builds a fake sysfs, /dev and /proc tree for tests; every path is passed through at() before it
 * is touched. Each add method lays out the folders, attribute files and relative links that lead
 * from a tty to its device, its driver and any USB parent. classEntry finishes every kind with the
 * dev numbers, the /sys/class/tty link and an empty /dev file. addProcessFd fakes a process
 * holding a file open, and addSampleMachine fills a tree with a fixed mix of lines of each kind.
 */
#include "serial/sys_fixture.h"

#include <filesystem>
#include <system_error>

namespace mvex::fixture {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsbBus = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

}  // namespace

SysTree::SysTree() {
  // The top folders exist even when empty, so walks of the class, driver, pts and proc folders
  // find them.
  for (const char* folder : {"/sys/class/tty", "/sys/bus/usb-serial/drivers/ftdi_sio",
                             "/sys/bus/usb-serial/drivers/cp210x", "/sys/bus/usb/drivers/cdc_acm",
                             "/sys/bus/platform/drivers/serial8250", "/dev/pts", "/proc"}) {
    fs::create_directories(at(folder));
  }
}

// Each attribute is written with a trailing newline; the result of the write is ignored.
void SysTree::attribute(const std::string& folder, const std::string& name,
                        const std::string& text) {
  fs::create_directories(at(folder));
  (void)writeWholeFile(at(folder + "/" + name), text + "\n");
}

void SysTree::link(const std::string& link, const std::string& target) {
  fs::create_directories(fs::path(at(link)).parent_path());
  // The link's target is made relative to the link's own folder, so it resolves inside the tree.
  // For example, /sys/class/tty/ttyS0 pointing to /sys/devices/x becomes ../../devices/x.
  const fs::path relative = fs::path(target).lexically_relative(fs::path(link).parent_path());
  std::error_code ignored;
  // Any old entry is removed first, since create_symlink throws when the name already exists;
  // re-adding a link therefore replaces it.
  fs::remove(at(link), ignored);
  fs::create_symlink(relative, at(link));
}

std::string SysTree::usbFolder(const UsbDevice& usb) {
  // Optional strings are written only when non-empty, so a device without a serial number has no
  // serial file at all.
  const std::string folder = std::string(kUsbBus) + "/" + usb.portPath;
  attribute(folder, "idVendor", usb.vendorId);
  attribute(folder, "idProduct", usb.productId);
  if (!usb.manufacturer.empty()) attribute(folder, "manufacturer", usb.manufacturer);
  if (!usb.product.empty()) attribute(folder, "product", usb.product);
  if (!usb.serial.empty()) attribute(folder, "serial", usb.serial);
  return folder;
}

void SysTree::classEntry(const std::string& tty, const std::string& ttyFolder,
                         const std::string& numbers) {
  attribute(ttyFolder, "dev", numbers);
  link("/sys/class/tty/" + tty, ttyFolder);
  (void)writeWholeFile(at("/dev/" + tty), "");
}

void SysTree::addUsbSerial(const std::string& tty, const UsbDevice& usb, int interface,
                           const std::string& driver, const std::string& numbers) {
  // The interface folder is the port path, ":1." and the interface; for example "1-1" with
  // interface 0 gives "1-1:1.0" and bInterfaceNumber "00".
  const std::string interfaceFolder =
      usbFolder(usb) + "/" + usb.portPath + ":1." + std::to_string(interface);
  attribute(interfaceFolder, "bInterfaceNumber", "0" + std::to_string(interface));
  const std::string port = interfaceFolder + "/" + tty;
  fs::create_directories(at(port));
  // For this kind the driver link sits on the port folder between the interface and the tty.
  link(port + "/driver", "/sys/bus/usb-serial/drivers/" + driver);
  const std::string ttyFolder = port + "/tty/" + tty;
  link(ttyFolder + "/device", port);
  classEntry(tty, ttyFolder, numbers);
}

void SysTree::addUsbAcm(const std::string& tty, const UsbDevice& usb, int interface,
                        const std::string& numbers) {
  const std::string interfaceFolder =
      usbFolder(usb) + "/" + usb.portPath + ":1." + std::to_string(interface);
  attribute(interfaceFolder, "bInterfaceNumber", "0" + std::to_string(interface));
  // Here the driver link is on the interface itself, and the tty hangs directly under it.
  link(interfaceFolder + "/driver", "/sys/bus/usb/drivers/cdc_acm");
  const std::string ttyFolder = interfaceFolder + "/tty/" + tty;
  link(ttyFolder + "/device", interfaceFolder);
  classEntry(tty, ttyFolder, numbers);
}

void SysTree::addUart(const std::string& tty, const std::string& type, const std::string& numbers) {
  // As recent kernels lay it out: the serial core's controller and port devices (bus
  // serial-base) between the platform device and its line.
  const std::string platform = "/sys/devices/platform/serial8250";
  fs::create_directories(at(platform));
  link(platform + "/driver", "/sys/bus/platform/drivers/serial8250");
  // The port's index is the tty name's last character: "ttyS1" gives "serial8250:0.1".
  const std::string port = platform + "/serial8250:0/serial8250:0." + tty.substr(tty.size() - 1);
  fs::create_directories(at(port));
  link(platform + "/serial8250:0/driver", "/sys/bus/serial-base/drivers/ctrl");
  link(port + "/driver", "/sys/bus/serial-base/drivers/port");
  const std::string ttyFolder = port + "/tty/" + tty;
  attribute(ttyFolder, "type", type);
  link(ttyFolder + "/device", port);
  classEntry(tty, ttyFolder, numbers);
}

void SysTree::addConsole(const std::string& tty, const std::string& numbers) {
  // A console gets only its class entry, with no device link or driver.
  classEntry(tty, "/sys/devices/virtual/tty/" + tty, numbers);
}

void SysTree::addPts(int number) {
  (void)writeWholeFile(at("/dev/pts/" + std::to_string(number)), "");
}

void SysTree::addLink(const std::string& link, const std::string& target) {
  this->link(link, target);
}

void SysTree::remove(const std::string& path) {
  std::error_code ignored;
  // Errors are ignored, so removing a missing path does nothing.
  fs::remove(at(path), ignored);
}

void SysTree::addProcessFd(int pid, const std::string& program, int fd, const std::string& target,
                           int ttyIndex) {
  const std::string process = "/proc/" + std::to_string(pid);
  attribute(process, "comm", program);
  fs::create_directories(at(process + "/fd"));
  // The kernel's links name the file as the process sees it: an absolute text.
  fs::create_symlink(target, at(process + "/fd/" + std::to_string(fd)));
  std::string info = "pos:\t0\nflags:\t0100002\nmnt_id:\t25\n";
  // The tty-index line is written only for a non-negative index; the rest of the fdinfo text is
  // fixed.
  if (ttyIndex >= 0) info += "tty-index:\t" + std::to_string(ttyIndex) + "\n";
  attribute(process + "/fdinfo", std::to_string(fd), info);
}

const UsbDevice kFtdi{"1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"};
const UsbDevice kNoSerial{"1-3", "1a86", "7523", "", "USB Serial", ""};
const UsbDevice kCdcBoard{"1-2", "2e8a", "000a", "Raspberry Pi", "Pico", "E6614103"};

void addSampleMachine(SysTree& tree) {
  // Two USB serial adapters, two interfaces (0 and 2) of one ACM board, two UARTs of different
  // types, a console, pts 3, and two /dev/serial links to the lines.
  tree.addUsbSerial("ttyUSB0", kFtdi, 0, "ftdi_sio", "188:0");
  tree.addUsbSerial("ttyUSB1", kNoSerial, 0, "ch341", "188:1");
  tree.addUsbAcm("ttyACM0", kCdcBoard, 0, "166:0");
  tree.addUsbAcm("ttyACM1", kCdcBoard, 2, "166:1");
  tree.addUart("ttyS0", "4", "4:64");
  tree.addUart("ttyS1", "0", "4:65");
  tree.addConsole("tty1", "4:1");
  tree.addPts(3);
  tree.addLink("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "/dev/ttyUSB0");
  tree.addLink("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.2", "/dev/ttyACM1");
}

}  // namespace mvex::fixture
