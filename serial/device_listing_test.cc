/*
 * Checks the listing text end to end against fixture trees. It covers which devices appear, how
 * each is described, who holds it, how control bytes are escaped, and that lock names that are not
 * plain files are reported without being opened.
 */
#include "serial/device_listing.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/unique_fd.h"
#include "serial/lock_file.h"
#include "serial/sys_fixture.h"

namespace mvex {
namespace {

TEST(DeviceListingTest, ListsUsbLinesAndRealUartsWithTheirNamesAndWhoHasThem) {
  fixture::SysTree tree;
  fixture::addSampleMachine(tree);
  ScratchDir locks;
  const pid_t self = ::getpid();
  // The lock names this test's own pid, so the kill check passes. The same pid also holds the
  // node, which checks that a lock holder is named only once.
  ASSERT_TRUE(writeWholeFile(locks.file("LCK..ttyACM0"), lockFileText(self)));
  tree.addProcessFd(self, "mvexterm", 3, "/dev/ttyACM0");  // locked and open: named once
  tree.addProcessFd(4242, "picocom", 3, "/dev/ttyUSB0");
  // The board's own side of /dev/pts/3 holds its master and its slave: not listed at all.
  tree.addProcessFd(77, "board", 4, "/dev/pts/3");
  tree.addProcessFd(77, "board", 5, "/dev/ptmx", 3);
  ListingPlaces places{tree.root(), tree.at("/proc"), {locks.path()}};
  // Lines follow the tty folder's sorted order. ttyS1 is absent because its type is 0, tty1
  // because it has no driver, and pts/3 because it is a pseudo-terminal.
  EXPECT_EQ(
      "/dev/ttyACM0: USB 2e8a:000a Raspberry Pi Pico, serial E6614103, interface 00, port 1-2 "
      "(cdc_acm); locked by mvexterm (pid " +
          std::to_string(self) + ") in " + locks.path() +
          "/LCK..ttyACM0\n"
          "/dev/ttyACM1: USB 2e8a:000a Raspberry Pi Pico, serial E6614103, interface 02, port 1-2 "
          "(cdc_acm); /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.2\n"
          "/dev/ttyS0 (COM1): 16550A UART (serial8250)\n"
          "/dev/ttyUSB0: USB 0403:6001 FTDI FT232R USB UART, serial A1B2C3, interface 00, port 1-1 "
          "(ftdi_sio); /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0; in use by "
          "picocom (pid 4242)\n"
          "/dev/ttyUSB1: USB 1a86:7523 USB Serial, interface 00, port 1-3 (ch341)\n",
      listingText(listDevices(places)));
}

// Types 1, 13 and 4 have names, while 99 does not. ttyS1 and ttyS3 get COM2 and COM4, but ttyS4
// and above get no COM name.
TEST(DeviceListingTest, UartsGoByTheirTypesNameAndTheFirstFourByTheirComName) {
  fixture::SysTree tree;
  tree.addUart("ttyS1", "1", "4:65");
  tree.addUart("ttyS3", "13", "4:67");
  tree.addUart("ttyS4", "4", "4:68");
  tree.addUart("ttyS5", "99", "4:69");
  EXPECT_EQ(
      "/dev/ttyS1 (COM2): 8250 UART (serial8250)\n"
      "/dev/ttyS3 (COM4): RSA UART (serial8250)\n"
      "/dev/ttyS4: 16550A UART (serial8250)\n"
      "/dev/ttyS5: UART type 99 (serial8250)\n",
      listingText(listDevices({tree.root(), tree.at("/proc"), {}})));
}

TEST(DeviceListingTest, ControlBytesInUsbStringsAndProgramNamesAreWrittenEscaped) {
  fixture::SysTree tree;
  // A device that names itself with a title change, a screen clear and an 8-bit CSI.
  const fixture::UsbDevice usb{"1-4",
                               "1234",
                               "5678",
                               "Evil\x1b]0;owned\x07",
                               "Clear\x1b[2J\xc2\x9b"
                               "6n",
                               "S\t1"};
  tree.addUsbSerial("ttyUSB0", usb, 0, "ftdi_sio", "188:0");
  tree.addProcessFd(4242, "x\x1b[2Jy\x7f", 3, "/dev/ttyUSB0");
  const std::string text = listingText(listDevices({tree.root(), tree.at("/proc"), {}}));
  // Every control byte, including ESC, BEL, tab, DEL and the two-byte 8-bit CSI, is written as a
  // \x escape with two hex digits.
  EXPECT_EQ(
      "/dev/ttyUSB0: USB 1234:5678 Evil\\x1b]0;owned\\x07 Clear\\x1b[2J\\xc2\\x9b6n, serial "
      "S\\x091, interface 00, port 1-4 (ftdi_sio); in use by x\\x1b[2Jy\\x7f (pid 4242)\n",
      text);
}

// A driverless console, a type-0 UART and a pseudo-terminal are all filtered out, which leaves
// only the one-line message.
TEST(DeviceListingTest, AMachineWithoutSerialDevicesSaysSoOnOneLine) {
  fixture::SysTree tree;
  tree.addConsole("tty1", "4:1");
  tree.addUart("ttyS0", "0", "4:64");
  tree.addPts(0);
  EXPECT_EQ("No serial device found.\n",
            listingText(listDevices({tree.root(), tree.at("/proc"), {}})));
}

}  // namespace
}  // namespace mvex

namespace mvex {
namespace {

TEST(DeviceListingTest, ALockNameThatIsNoLockFileIsNamedAndNeverOpened) {
  fixture::SysTree tree;
  fixture::addSampleMachine(tree);
  ScratchDir locks;
  const std::string fifo = locks.file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  // A link to a FIFO and a bare FIFO stand at lock names; both must be reported as not lock files.
  ASSERT_EQ(0, ::symlink(fifo.c_str(), locks.file("LCK..ttyUSB1").c_str()));
  ASSERT_EQ(0, ::mkfifo(locks.file("LCK..ttyACM1").c_str(), 0644));
  // Watches both FIFOs for any open, access or close, so finding no event later shows the listing
  // never opened them.
  const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  for (const std::string& name : {fifo, locks.file("LCK..ttyACM1")}) {
    ASSERT_GE(::inotify_add_watch(watch.get(), name.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE), 0);
  }
  const std::string listing =
      listingText(listDevices({tree.root(), tree.at("/proc"), {locks.path()}}));
  EXPECT_NE(std::string::npos,
            listing.find("; locked: " + locks.file("LCK..ttyUSB1") + " is not a lock file\n"))
      << listing;
  EXPECT_NE(std::string::npos,
            listing.find("; locked: " + locks.file("LCK..ttyACM1") + " is not a lock file\n"))
      << listing;
  char events[4096];
  // With IN_NONBLOCK the read returns -1 when no event is queued.
  EXPECT_EQ(-1, ::read(watch.get(), events, sizeof events)) << "a FIFO was opened";
}

}  // namespace
}  // namespace mvex
