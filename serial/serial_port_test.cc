/*
 * Tests how SerialPort opens, configures and closes a terminal device, using a test
 * pseudo-terminal whose slave side the test also holds, so it can read the settings the port
 * applied. setCookedAt1200 first gives the device settings far from the port's own, so each check
 * can tell the port's values from the device's and confirm that close puts the device's back.
 * Other tests cover refused texts and devices, a second open on an open port, closed-port
 * operations, and the kept port spec. With lock folders in the open rules, they also cover lock
 * names that are no lock file and a device that is no terminal.
 */
#include "serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "io/scratch_dir.h"
#include "serial/lock_file.h"
#include "serial/test_pty.h"

namespace mvex {
namespace {

constexpr char kApplicationSettings[] = ":9600,N,8,1,CD0,DS,CS,RS";

class SerialPortTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(openTestPty(pty_)); }

  termios slaveSettings() {
    termios t{};
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(0, tcgetattr(pty_.slave.get(), &t));
    return t;
  }

  // Gives the device settings of its own, far from what the port applies. A pseudo-terminal
  // keeps eight bits without parity whatever it is told, so those stay.
  termios setCookedAt1200() {
    termios t = slaveSettings();
    t.c_iflag = ICRNL | IXOFF;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | CSTOPB | CRTSCTS;
    t.c_lflag = ISIG | ICANON | ECHO;
    t.c_cc[VMIN] = 3;
    EXPECT_EQ(0, cfsetspeed(&t, B1200));
    EXPECT_EQ(0, tcsetattr(pty_.slave.get(), TCSANOW, &t)) << strerror(errno);
    // Returns the settings read back, not `t`, because the pty may not keep everything it was
    // told.
    return slaveSettings();
  }

  TestPty pty_;
};

TEST_F(SerialPortTest, AppliesRawEightNoneOneWithOutputFlowControlForTheApplicationsText) {
  SerialPort port;
  ASSERT_EQ(ErrorNumber::kSuccess, port.openPort(pty_.slavePath + kApplicationSettings).status);
  ASSERT_TRUE(port.isOpen());
  const termios t = slaveSettings();
  // Raw input: no canonical lines, echo, signals or extended processing, so every byte reaches
  // read as sent.
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_EQ(0u, t.c_oflag & OPOST);
  EXPECT_EQ(0u, t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXOFF | IGNPAR | PARMRK));
  // Output obeys the stop and start characters, and IXANY lets any received byte restart it, as
  // the stop-character I/O test shows.
  EXPECT_EQ(IXON | IXANY, t.c_iflag & (IXON | IXANY));
  EXPECT_EQ(CS8, t.c_cflag & CSIZE);
  EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  // CLOCAL ignores the modem lines, and HUPCL drops them when the device is last closed.
  EXPECT_EQ(CLOCAL | CREAD | HUPCL, t.c_cflag & (CLOCAL | CREAD | HUPCL));
  // VMIN 1 with VTIME 0 gives a read that returns as soon as one byte is there.
  EXPECT_EQ(1, t.c_cc[VMIN]);
  EXPECT_EQ(0, t.c_cc[VTIME]);
  EXPECT_EQ(B9600, cfgetospeed(&t));
  EXPECT_EQ(B9600, cfgetispeed(&t));
  // appliedSettings must match what the device reports, not only what was requested.
  EXPECT_TRUE(sameSettings(port.appliedSettings(), t));
}

TEST_F(SerialPortTest, SetsExactlyTheRateAskedForOnADeviceSetToAnother) {
  const struct {
    std::string settings;
    speed_t code;
  } kCases[] = {{":50", B50}, {":19200,N,8,1", B19200}, {":115200,N,8,1", B115200}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    // Each case starts from 1200, so a rate left behind by the previous case cannot pass.
    setCookedAt1200();
    SerialPort port;
    ASSERT_EQ(ErrorNumber::kSuccess, port.openPort(pty_.slavePath + c.settings).status);
    const termios t = slaveSettings();
    EXPECT_EQ(c.code, cfgetospeed(&t));
    EXPECT_EQ(c.code, cfgetispeed(&t));
  }
}

TEST_F(SerialPortTest, PutsTheDevicesOwnSettingsBackAtClose) {
  const termios before = setCookedAt1200();
  SerialPort port;
  ASSERT_EQ(ErrorNumber::kSuccess, port.openPort(pty_.slavePath + kApplicationSettings).status);
  // The open must change something; otherwise the restore check below would prove nothing.
  ASSERT_FALSE(sameSettings(before, slaveSettings()));
  EXPECT_EQ(ErrorNumber::kSuccess, port.closePort());
  EXPECT_FALSE(port.isOpen());
  EXPECT_TRUE(sameSettings(before, slaveSettings()));
}

TEST_F(SerialPortTest, PutsTheDevicesOwnSettingsBackWhenDestroyedOpen) {
  const termios before = setCookedAt1200();
  // The count taken before the open shows that the destructor also closes the descriptor.
  const int descriptors = openDescriptorCount();
  {
    SerialPort port;
    ASSERT_EQ(ErrorNumber::kSuccess, port.openPort(pty_.slavePath + kApplicationSettings).status);
  }
  EXPECT_TRUE(sameSettings(before, slaveSettings()));
  EXPECT_EQ(descriptors, openDescriptorCount());
}

TEST_F(SerialPortTest, RefusesBadTextsUnsupportedRatesAndUnopenableDevicesWithoutKeepingAnything) {
  char fileTemplate[] = "/tmp/mvex_serial_file_XXXXXX";
  const int fileFd = mkstemp(fileTemplate);
  ASSERT_GE(fileFd, 0);
  (void)::close(fileFd);
  const std::string regularFile = fileTemplate;
  const std::string device = pty_.slavePath;
  const struct {
    std::string text;
    ErrorNumber result;
  } kCases[] = {
      {device + ":9600,N,8,1,IR5", ErrorNumber::kBadCall},
      {device + ":110,N,8,1", ErrorNumber::kBadCall},
      {device + ":75", ErrorNumber::kBadCall},
      {device + ":9600,Q", ErrorNumber::kBadCall},
      {"COM1", ErrorNumber::kBadCall},
      {"/nonexistent/mvex/port:9600,N,8,1", ErrorNumber::kCannotOpen},
      {regularFile + ":9600,N,8,1", ErrorNumber::kBadCall},
  };
  const termios before = setCookedAt1200();
  const int descriptors = openDescriptorCount();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    SerialPort port;
    EXPECT_EQ(c.result, port.openPort(c.text).status);
    EXPECT_FALSE(port.isOpen());
    // No descriptor is kept and the pty's settings stay untouched, whether the text failed before
    // or after the device was opened.
    EXPECT_EQ(descriptors, openDescriptorCount());
    EXPECT_TRUE(sameSettings(before, slaveSettings()));
  }
  (void)std::remove(regularFile.c_str());
}

TEST_F(SerialPortTest, OpensWithAZeroOrBareInterruptOption) {
  // IR with zero, with no value, or in lower case is accepted; only a nonzero value is refused.
  for (const char* option : {",IR0", ",IR", ",ir"}) {
    SCOPED_TRACE(option);
    SerialPort port;
    EXPECT_EQ(ErrorNumber::kSuccess,
              port.openPort(pty_.slavePath + kApplicationSettings + option).status);
    EXPECT_TRUE(port.isOpen());
  }
}

TEST_F(SerialPortTest, RefusesASecondOpenAndTheFirstKeepsWorking) {
  TestPty other;
  ASSERT_TRUE(openTestPty(other));
  SerialPort port;
  ASSERT_EQ(ErrorNumber::kSuccess, port.openPort(pty_.slavePath + kApplicationSettings).status);
  const termios otherBefore = [&] {
    termios t{};
    EXPECT_EQ(0, tcgetattr(other.slave.get(), &t));
    return t;
  }();
  // An open port refuses any further open with kBadCall, whether the device is another one or the
  // same, and leaves the other device's settings alone.
  EXPECT_EQ(ErrorNumber::kBadCall, port.openPort(other.slavePath + kApplicationSettings).status);
  EXPECT_EQ(ErrorNumber::kBadCall, port.openPort(pty_.slavePath + kApplicationSettings).status);
  termios otherAfter{};
  ASSERT_EQ(0, tcgetattr(other.slave.get(), &otherAfter));
  EXPECT_TRUE(sameSettings(otherBefore, otherAfter));

  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(ErrorNumber::kSuccess, port.writeText("ok"));
  EXPECT_EQ("ok", readBytes(pty_.master.get(), 2));
  ASSERT_TRUE(writeAllBytes(pty_.master.get(), "!"));
  std::string got;
  ASSERT_TRUE(waitUntil([&] { return port.read(got, 10).event == LineEvent::kBytes; }));
  EXPECT_EQ("!", got);
}

TEST_F(SerialPortTest, OperationsOnAClosedPortReportNotOpen) {
  SerialPort neverOpened;
  SerialPort closed;
  ASSERT_EQ(ErrorNumber::kSuccess, closed.openPort(pty_.slavePath + kApplicationSettings).status);
  ASSERT_TRUE(writeAllBytes(pty_.master.get(), "xyz"));
  // Bytes are left pending before the close, so the closed port has unread input that must not be
  // reported.
  ASSERT_TRUE(waitUntil([&] {
    pollfd entry{closed.waitFd(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
  }));
  ASSERT_EQ(ErrorNumber::kSuccess, closed.closePort());
  for (SerialPort* port : {&neverOpened, &closed}) {
    SCOPED_TRACE(port == &closed ? "closed" : "never opened");
    std::string got;
    EXPECT_EQ(LineEvent::kFailed, port->read(got, 10).event);
    EXPECT_EQ("", got);
    EXPECT_EQ(ErrorNumber::kBadCall, port->writeText("Y"));
    EXPECT_EQ(ErrorNumber::kBadCall, port->closePort());
    EXPECT_FALSE(port->isOpen());
  }
}

TEST_F(SerialPortTest, KeepsThePortNumberAndSpecOnlyWhileOpen) {
  SerialPort port;
  ASSERT_EQ(ErrorNumber::kSuccess,
            port.openPort(pty_.slavePath + kApplicationSettings + ",OP5").status);
  // A named device has port number 0; the spec still keeps the parsed OP value until close resets
  // it to defaults.
  EXPECT_EQ(0u, port.portNumber());
  EXPECT_EQ(pty_.slavePath, port.portSpec().deviceName);
  EXPECT_EQ(5u, port.portSpec().opValue);
  ASSERT_EQ(ErrorNumber::kSuccess, port.closePort());
  EXPECT_EQ(PortSpec{}, port.portSpec());
}

}  // namespace
}  // namespace mvex

namespace mvex {
namespace {

TEST(SerialPortLockTest, ALockNameThatIsNoLockFileHoldsTheDeviceAndTheOpenSaysInUse) {
  TestPty pty;
  ASSERT_TRUE(openTestPty(pty));
  ScratchDir folder;
  char node[PATH_MAX];
  // The lock's name is derived from the resolved device node, which is the name the open reports
  // as holding the device.
  ASSERT_NE(nullptr, ::realpath(pty.slavePath.c_str(), node));
  const std::string lock = folder.file(lockFileName(node));
  const std::string fifo = folder.file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  const struct {
    const char* what;
    std::string target;  // of the link at the lock's name; empty: the FIFO itself there
  } kCases[] = {{"a link to a FIFO", fifo}, {"a link to a device", "/dev/null"}, {"a FIFO", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // An empty target puts the FIFO itself at the lock's name; otherwise a link to the target is
    // placed there.
    ASSERT_EQ(0, c.target.empty() ? ::mkfifo(lock.c_str(), 0644)
                                  : ::symlink(c.target.c_str(), lock.c_str()));
    SerialPort port;
    // The scratch folder is the only lock folder, sharing is off, and the real /proc is searched.
    port.setOpenRules({{folder.path()}, false, "/proc"});
    const OpenResult opened = port.openPort(pty.slavePath + ":9600,N,8,1");
    EXPECT_EQ(ErrorNumber::kCannotOpen, opened.status);
    EXPECT_EQ(pty.slavePath + ": in use: " + lock + " is not a lock file", opened.reason);
    // A line that comes back in this state is waited for, as for any other holder.
    EXPECT_TRUE(port.lastOpenInUse());
    EXPECT_FALSE(port.isOpen());
    // Removing the name lets the next case place its own object there.
    ASSERT_EQ(0, ::unlink(lock.c_str()));
  }
}

TEST(SerialPortLockTest, ADeviceThatIsNoTerminalIsNotASerialDeviceWhoeverHoldsIt) {
  SerialPort port;
  ScratchDir folder;
  port.setOpenRules({{folder.path()}, false, "/proc"});
  // This process and its shell hold /dev/null open, without a lock.
  const UniqueFd held(::open("/dev/null", O_RDWR | O_CLOEXEC));
  const OpenResult opened = port.openPort("/dev/null:9600,N,8,1");
  // A non-terminal is refused as no serial device (kBadCall), not as in use, and no lock file is
  // written for it.
  EXPECT_EQ(ErrorNumber::kBadCall, opened.status);
  EXPECT_EQ("/dev/null: not a serial device", opened.reason);
  EXPECT_FALSE(port.lastOpenInUse());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a lock file for /dev/null";
}

}  // namespace
}  // namespace mvex
