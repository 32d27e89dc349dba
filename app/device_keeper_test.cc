/*
 * Tests DeviceKeeper against a fake system tree built by the sys fixture, with a SerialPort that
 * is never opened. Each case makes a keeper on a path and checks its lost and back messages. It
 * then swaps what sits at the device path and checks whether sameBoardThere accepts it and which
 * notes it leaves. The pseudo-terminal test checks that lost() arms nothing to watch.
 */
#include "app/device_keeper.h"

#include <gtest/gtest.h>

#include "serial/sys_fixture.h"

namespace mvex {
namespace {

const fixture::UsbDevice kOtherAdapter{"1-1", "0403", "6001", "FTDI", "FT232R USB UART", "Z9"};
// Carries the serial A1B2C3 that the by-id path names, but at USB path 1-4; the case below expects
// it to count as the same board, so the socket must not enter the comparison.
const fixture::UsbDevice kSameAdapterElsewhere{"1-4",   "0403", "6001", "FTDI", "FT232R USB UART",
                                               "A1B2C3"};
constexpr const char* kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

TEST(DeviceKeeperTest, ANodeNamedDirectlyIsOpenedAgainOnlyForTheSameBoard) {
  const struct {
    const char* what;
    const char* path;
    const fixture::UsbDevice* comesBack;
    bool opened;
    std::vector<std::string> notes;
  } kCases[] = {
      {"node, same board in another socket", "/dev/ttyUSB0", &kSameAdapterElsewhere, true, {}},
      {"node, another adapter",
       "/dev/ttyUSB0",
       &kOtherAdapter,
       false,
       {"Line lost: /dev/ttyUSB0. FT232R USB UART, serial Z9 is there now, not the board; still "
        "waiting."}},
      {"link, another adapter at the link", kById, &kOtherAdapter, true, {}},
  };
  // Each case builds a fresh tree and keeper, so the removals below never carry into the next
  // case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fixture::SysTree tree;
    fixture::addSampleMachine(tree);
    SerialPort port;
    DeviceKeeper keeper(port, c.path, c.path, tree.root());
    EXPECT_FALSE(keeper.neverBack());
    EXPECT_EQ(std::string("Line lost: ") + c.path + ". Waiting for it to come back...",
              keeper.lostMessage());
    EXPECT_EQ(std::string("Line back: ") + c.path + " (FT232R USB UART).", keeper.backMessage());
    // Unplugged, and something else enumerated as ttyUSB0.
    tree.remove("/sys/class/tty/ttyUSB0");
    tree.remove("/dev/ttyUSB0");
    tree.addUsbSerial("ttyUSB0", *c.comesBack, 0, "ftdi_sio", "188:0");
    EXPECT_EQ(c.opened, keeper.sameBoardThere());
    EXPECT_EQ(c.notes, keeper.takeNotes());
    // The stranger is named once while it stays.
    EXPECT_EQ(c.opened, keeper.sameBoardThere());
    EXPECT_TRUE(keeper.takeNotes().empty());
  }
}

TEST(DeviceKeeperTest, APseudoTerminalNamedDirectlyNeverComesBackButOneBehindALinkDoes) {
  fixture::SysTree tree;
  fixture::addSampleMachine(tree);
  tree.addLink("/tmp/board", "/dev/pts/3");
  SerialPort port;
  DeviceKeeper direct(port, "/dev/pts/3", "/dev/pts/3", tree.root());
  EXPECT_TRUE(direct.neverBack());
  EXPECT_EQ("Line lost: /dev/pts/3. A pseudo-terminal does not come back; Esc and Quit to leave.",
            direct.lostMessage());
  // lost() returns before arming a watch, so there is no descriptor and no retry time, and tryBack
  // has no watch to try.
  direct.lost(Clock::now());
  EXPECT_EQ(-1, direct.watchFd());
  EXPECT_FALSE(direct.retryAt().has_value());
  EXPECT_FALSE(direct.tryBack(Clock::now()));

  DeviceKeeper linked(port, "/tmp/board", "/tmp/board", tree.root());
  EXPECT_FALSE(linked.neverBack());
  EXPECT_EQ("Line lost: /tmp/board. Waiting for it to come back...", linked.lostMessage());
  EXPECT_EQ("Line back: /tmp/board.", linked.backMessage());
}

}  // namespace
}  // namespace mvex
