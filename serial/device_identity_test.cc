/*
 * Tests readDeviceIdentity, sameBoard and boardDescription against a fixture system tree and
 * against identities built by hand. Each test runs a table of cases in a loop, with SCOPED_TRACE
 * naming the case, so a failure shows which path or pairing broke.
 */
#include "serial/device_identity.h"

#include <gtest/gtest.h>

#include "serial/sys_fixture.h"

namespace mvex {
namespace {

TEST(DeviceIdentityTest, ReadsWhatEachKindOfDeviceIsFromTheSystemTree) {
  fixture::SysTree tree;
  fixture::addSampleMachine(tree);
  // The by-id and by-path links must resolve to the same node and USB identity as the node itself.
  // ttyS1's port type "0" is still read here, because filtering happens in the listing. The pts
  // node has no numbers because stat is skipped under a fixture root.
  const struct {
    std::string path;
    std::string node, numbers, driver, portType;
    std::optional<UsbIdentity> usb;
    bool pty;
  } kCases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", "188:0", "ftdi_sio", "",
       UsbIdentity{"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3", "00", "1-1"}, false},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "/dev/ttyUSB0", "188:0",
       "ftdi_sio", "",
       UsbIdentity{"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3", "00", "1-1"}, false},
      {"/dev/ttyUSB1", "/dev/ttyUSB1", "188:1", "ch341", "",
       UsbIdentity{"1a86", "7523", "", "USB Serial", "", "00", "1-3"}, false},
      {"/dev/ttyACM0", "/dev/ttyACM0", "166:0", "cdc_acm", "",
       UsbIdentity{"2e8a", "000a", "Raspberry Pi", "Pico", "E6614103", "00", "1-2"}, false},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.2", "/dev/ttyACM1", "166:1", "cdc_acm", "",
       UsbIdentity{"2e8a", "000a", "Raspberry Pi", "Pico", "E6614103", "02", "1-2"}, false},
      {"/dev/ttyS0", "/dev/ttyS0", "4:64", "serial8250", "4", std::nullopt, false},
      {"/dev/ttyS1", "/dev/ttyS1", "4:65", "serial8250", "0", std::nullopt, false},
      {"/dev/tty1", "/dev/tty1", "4:1", "", "", std::nullopt, false},
      {"/dev/pts/3", "/dev/pts/3", "", "", "", std::nullopt, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::optional<DeviceIdentity> identity = readDeviceIdentity(tree.root(), c.path);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(c.node, identity->node);
    EXPECT_EQ(c.numbers, identity->numbers);
    EXPECT_EQ(c.driver, identity->driver);
    EXPECT_EQ(c.portType, identity->portType);
    EXPECT_EQ(c.usb, identity->usb);
    EXPECT_EQ(c.pty, identity->pseudoTerminal);
  }
  // A node missing from the tree must give no identity at all, not an empty one.
  EXPECT_FALSE(readDeviceIdentity(tree.root(), "/dev/ttyUSB9").has_value());
}

TEST(DeviceIdentityTest, TheSameBoardIsTheSameUsbDeviceAndInterfaceOrTheSameNode) {
  DeviceIdentity adapter;
  adapter.node = "/dev/ttyUSB0";
  adapter.numbers = "188:0";
  adapter.driver = "ftdi_sio";
  adapter.usb = UsbIdentity{"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3", "00", "1-1"};
  // Copies the adapter and applies one change, so each case differs from the adapter in only the
  // fields it names.
  const auto with = [&adapter](auto change) {
    DeviceIdentity changed = adapter;
    change(changed);
    return changed;
  };
  DeviceIdentity noSerial = with([](DeviceIdentity& d) { d.usb->serial.clear(); });
  DeviceIdentity uart;
  uart.node = "/dev/ttyS0";
  uart.numbers = "4:64";
  uart.driver = "serial8250";
  DeviceIdentity pty;
  pty.node = "/dev/pts/3";
  // The numbers are filled in, so the pair can only differ because of the pseudo-terminal flag.
  pty.numbers = "136:3";
  pty.pseudoTerminal = true;
  const struct {
    const char* what;
    DeviceIdentity before, now;
    bool same;
  } kCases[] = {
      {"same adapter", adapter, adapter, true},
      {"same adapter, other socket and number", adapter, with([](DeviceIdentity& d) {
         // Another socket renumbers the node, yet with the same serial number it must still count
         // as the same board.
         d.usb->portPath = "1-4";
         d.numbers = "188:1";
       }),
       true},
      {"other serial number", adapter, with([](DeviceIdentity& d) { d.usb->serial = "Z9"; }),
       false},
      {"other product", adapter, with([](DeviceIdentity& d) { d.usb->productId = "6015"; }), false},
      {"other interface", adapter, with([](DeviceIdentity& d) { d.usb->interfaceNumber = "01"; }),
       false},
      {"no serial, same socket", noSerial, noSerial, true},
      {"no serial, other socket", noSerial,
       [&noSerial] {
         DeviceIdentity d = noSerial;
         // Without a serial number the socket is the only thing that tells adapters apart, so a
         // move makes it another board.
         d.usb->portPath = "1-4";
         return d;
       }(),
       false},
      {"USB then UART", adapter, uart, false},
      {"same UART", uart, uart, true},
      {"UART of another driver", uart,
       [&uart] {
         DeviceIdentity d = uart;
         // Same device numbers but another driver must count as another board.
         d.driver = "pl011";
         return d;
       }(),
       false},
      {"pseudo-terminal", pty, pty, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.same, sameBoard(c.before, c.now));
  }
}

// ttyUSB1 has no manufacturer or serial number, so its description is only the product text.
// /dev/pts/3 has neither USB nor a driver, so its description is empty.
TEST(DeviceIdentityTest, DescribesTheBoardByItsProductTextAndSerialNumber) {
  fixture::SysTree tree;
  fixture::addSampleMachine(tree);
  const struct {
    const char* path;
    const char* description;
  } kCases[] = {
      {"/dev/ttyUSB0", "FT232R USB UART, serial A1B2C3"},
      {"/dev/ttyUSB1", "USB Serial"},
      {"/dev/ttyACM1", "Pico, serial E6614103"},
      {"/dev/ttyS0", "serial8250 device"},
      {"/dev/pts/3", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::optional<DeviceIdentity> identity = readDeviceIdentity(tree.root(), c.path);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(c.description, boardDescription(*identity));
  }
}

}  // namespace
}  // namespace mvex
