/*
 * Tests the functions that turn a parsed port settings text into a device path, a termios speed
 * code and full terminal settings. Every settings case starts from one fixed termios that differs
 * from the raw defaults in most flags. That way each case shows which flags the options decide and
 * which survive from the device. No device is opened.
 */
#include "serial/line_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace mvex {
namespace {

// Every text used here must parse; on failure the text itself is printed to name the case.
PortSpec parsed(const std::string& text) {
  PortSpec portSpec;
  EXPECT_EQ(ErrorNumber::kSuccess, parsePortSpec(text, portSpec)) << text;
  return portSpec;
}

// COMn gives ttyS(n-1), so COM12 gives ttyS11; the COM name matches in either case, and COM0, like
// any other name, gives the text before the colon.
TEST(DevicePathTest, MapsComNumbersToSerialDevicesAndKeepsOtherNames) {
  const struct {
    std::string text;
    std::string path;
  } kCases[] = {
      {"COM1:", "/dev/ttyS0"},   {"COM4:", "/dev/ttyS3"},       {"SER:", "/dev/ttyS0"},
      {"COM12:", "/dev/ttyS11"}, {"COM:", "/dev/modem"},        {"com:", "/dev/modem"},
      {"COM0:", "COM0"},         {"/dev/pts/7:", "/dev/pts/7"}, {"rel/port:", "rel/port"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.path, devicePath(parsed(c.text)));
  }
}

TEST(RateCodeTest, AcceptsEveryTableRateWithItsSpeedCode) {
  const struct {
    uint32_t rate;
    speed_t code;
  } kCases[] = {
      {0, B0},           {50, B50},           {150, B150},
      {300, B300},       {600, B600},         {1200, B1200},
      {1800, B1800},     {2400, B2400},       {4800, B4800},
      {9600, B9600},     {19200, B19200},     {38400, B38400},
      {57600, B57600},   {115200, B115200},   {230400, B230400},
      {460800, B460800}, {500000, B500000},   {576000, B576000},
      {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rate);
    speed_t code = B38400;
    ASSERT_TRUE(rateCode(c.rate, code));
    EXPECT_EQ(c.code, code);
  }
}

TEST(RateCodeTest, RefusesRatesOutsideTheTableAndLeavesTheCodeAlone) {
  // 9601 sits next to a table rate and 2000000 is above every rate listed; neither is accepted,
  // and the code keeps its B4800.
  for (uint32_t rate : {75u, 110u, 134u, 200u, 9601u, 2000000u}) {
    SCOPED_TRACE(rate);
    speed_t code = B4800;
    EXPECT_FALSE(rateCode(rate, code));
    EXPECT_EQ(B4800, code);
  }
}

// Settings as a device might report them: cooked input with echo, flow control of both
// directions, odd parity on six bits, two stop bits, a local line with RTS/CTS, no CREAD.
termios deviceSettings() {
  // Zero-initialised, so every flag not set below starts off.
  termios t{};
  t.c_iflag = ICRNL | IXON | IXANY | IXOFF | IGNPAR;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS6 | PARENB | PARODD | CSTOPB | CLOCAL | CRTSCTS;
  t.c_lflag = ISIG | ICANON | ECHO | IEXTEN;
  t.c_cc[VMIN] = 4;
  t.c_cc[VTIME] = 2;
  // Start and stop characters unlike the usual ones let the raw-mode test see that they survive.
  t.c_cc[VSTART] = 0x01;
  t.c_cc[VSTOP] = 0x02;
  (void)cfsetospeed(&t, B1200);
  (void)cfsetispeed(&t, B1200);
  return t;
}

TEST(LineSettingsTest, MapsEachOptionToItsTerminalFlags) {
  // The masks limit each comparison to the flags the options decide; the fixture's other bits are
  // ignored.
  constexpr tcflag_t kInputMask = IXON | IXANY | IXOFF | INPCK | ISTRIP | PARMRK | IGNPAR | ICRNL;
  constexpr tcflag_t kControlMask =
      CSIZE | PARENB | PARODD | CSTOPB | CLOCAL | CRTSCTS | HUPCL | CREAD;
  constexpr tcflag_t kLocalMask = ISIG | ICANON | XCASE | ECHO;
  // The DT row shows the exception: CREAD only, without HUPCL.
  constexpr tcflag_t kOn = CREAD | HUPCL;  // set by every raw case below without DT
  // Read from the rows: CS0 clears the CRTSCTS that a bare spec keeps on, and RS adds IXON|IXANY.
  // CLOCAL appears with CD0,DS and with CS0,DS0, but not with CD0,DS500 or DS0,CD1. S with 7 bits
  // gives CS8 with no PARENB, while M adds PARMRK. 9 bits clamp to CS8 and 1.5 stop bits set
  // CSTOPB. Only the LF row is not raw: it keeps the fixture's local flags, ICRNL, VMIN 4 and
  // VTIME 2, whereas raw rows give VMIN 1 and VTIME 0.
  const struct {
    std::string text;
    tcflag_t input;
    tcflag_t control;
    tcflag_t local;
    cc_t vmin;
    cc_t vtime;
  } kCases[] = {
      {"X:9600,N,8,1,CD0,DS,CS,RS", IXON | IXANY, CS8 | PARODD | kOn | CLOCAL, 0, 1, 0},
      {"X:9600,N,8,1", 0, CS8 | PARODD | kOn | CRTSCTS, 0, 1, 0},
      {"X:9600,N,8,1,CS0", 0, CS8 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,8,1,RS", IXON | IXANY, CS8 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,8,1,CS0,CD0,DS500", 0, CS8 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,8,1,CS0,DS0,CD1", 0, CS8 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,8,1,CS0,DS0", 0, CS8 | PARODD | kOn | CLOCAL, 0, 1, 0},
      {"X:9600,N,8,1,CS0,DT", 0, CS8 | PARODD | CREAD, 0, 1, 0},
      {"X:9600,N,8,1,CS0,ME", IGNPAR, CS8 | PARODD | kOn, 0, 1, 0},
      {"X:9600,E,7,1,CS0", INPCK | ISTRIP, CS7 | PARENB | kOn, 0, 1, 0},
      {"X:9600,O,7,1,CS0", INPCK | ISTRIP, CS7 | PARENB | PARODD | kOn, 0, 1, 0},
      {"X:9600,S,7,1,CS0", 0, CS8 | PARODD | kOn, 0, 1, 0},
      {"X:9600,M,7,1,CS0", PARMRK | INPCK | ISTRIP, CS7 | PARENB | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,5,1,CS0", 0, CS5 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,6,1,CS0", 0, CS6 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,7,1,CS0", 0, CS7 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,9,1,CS0", 0, CS8 | PARODD | kOn, 0, 1, 0},
      {"X:9600,N,8,2,CS0", 0, CS8 | PARODD | CSTOPB | kOn, 0, 1, 0},
      {"X:9600,N,8,1.5,CS0", 0, CS8 | PARODD | CSTOPB | kOn, 0, 1, 0},
      {"X:9600,N,8,1,CS0,LF", ICRNL, CS8 | PARODD | kOn, ISIG | ICANON | XCASE | ECHO, 4, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const termios t = lineSettings(deviceSettings(), parsed(c.text), B9600);
    EXPECT_EQ(c.input, t.c_iflag & kInputMask);
    EXPECT_EQ(c.control, t.c_cflag & kControlMask);
    EXPECT_EQ(c.local, t.c_lflag & kLocalMask);
    EXPECT_EQ(c.vmin, t.c_cc[VMIN]);
    EXPECT_EQ(c.vtime, t.c_cc[VTIME]);
    // The fixture was at B1200, so B9600 in both directions shows the code was applied.
    EXPECT_EQ(B9600, cfgetispeed(&t));
    EXPECT_EQ(B9600, cfgetospeed(&t));
  }
}

// The fixture had OPOST, ECHO and IEXTEN on; raw mode clears them while VSTART and VSTOP keep 0x01
// and 0x02.
TEST(LineSettingsTest, RawModeTurnsOffOutputProcessingAndKeepsStartAndStopCharacters) {
  const termios t = lineSettings(deviceSettings(), parsed("X:9600,N,8,1,CD0,DS,CS,RS"), B9600);
  EXPECT_EQ(0u, t.c_oflag & OPOST);
  EXPECT_EQ(0u, t.c_lflag & (ECHO | IEXTEN));
  EXPECT_EQ(0x01, t.c_cc[VSTART]);
  EXPECT_EQ(0x02, t.c_cc[VSTOP]);
}

// Each code, B0 included, replaces the fixture's B1200 for input and output alike.
TEST(LineSettingsTest, ReplacesThePreviousSpeedForBothDirections) {
  for (speed_t code : {B0, B50, B19200, B115200, B1152000}) {
    SCOPED_TRACE(code);
    const termios t = lineSettings(deviceSettings(), parsed("X:9600"), code);
    EXPECT_EQ(code, cfgetospeed(&t));
    EXPECT_EQ(code, cfgetispeed(&t));
  }
}

}  // namespace
}  // namespace mvex
