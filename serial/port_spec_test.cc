/*
 * Checks the port settings parser through tables of cases. expectParses runs parsePortSpec on a
 * record whose device name is marked "untouched". It then expects either the exact full record or,
 * on refusal, the marked record unchanged, which shows that a refused text leaves the caller's
 * record alone. The tables cover the application's own text, empty and blank fields, the default
 * stop bits, options in any case and repeated, numbers that would wrap or carry a sign, name
 * length and NUL bytes, and matchPortName on its own. A last table checks that readPortName
 * followed by readPortSettings agrees with parsePortSpec on the joined text. PrintTo sits in mvex
 * itself so that gtest finds it and prints whole records when a comparison fails.
 */
#include "serial/port_spec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace mvex {

// Shows a whole record when a comparison fails.
void PrintTo(const PortSpec& s, std::ostream* out) {
  *out << "{port " << s.portNumber << ", name \"" << s.deviceName << "\", " << s.baudRate
       << " baud, parity " << static_cast<int>(s.parity) << ", " << s.dataBits << " bits, stop "
       << static_cast<int>(s.stopBits) << ", CS" << s.csValue << " DS" << s.dsValue << " CD"
       << s.cdValue << " OP" << s.opValue << " IR" << s.irValue << " TB" << s.tbValue << " RB"
       << s.rbValue << ", RS" << s.rsFlag << " text" << s.textMode << " PE" << s.peFlag << " DT"
       << s.dtFlag << " FE" << s.feFlag << " ME" << s.meFlag << "}";
}

namespace {

// How a parse ends: every field read, or the text refused.
constexpr ErrorNumber kRead = ErrorNumber::kSuccess;
// The parser's two outcomes; each case names the status it expects.
constexpr ErrorNumber kRefused = ErrorNumber::kBadCall;

// `expected` is read only for kRead cases; refused cases give an empty record that is never
// compared.
struct ParseCase {
  std::string text;
  ErrorNumber status;
  PortSpec expected;
};

void expectParses(const ParseCase& c) {
  SCOPED_TRACE(c.text);
  PortSpec portSpec;
  // The marker shows whether a refused parse wrote anything into the caller's record.
  portSpec.deviceName = "untouched";
  // ASSERT ends the case on a wrong status, so no record is compared after it.
  ASSERT_EQ(c.status, parsePortSpec(c.text, portSpec));
  if (c.status == kRead) {
    EXPECT_EQ(c.expected, portSpec);
  } else {
    // A refusal must leave the record exactly as passed in: defaults everywhere and the marker
    // name.
    EXPECT_EQ(PortSpec{.deviceName = "untouched"}, portSpec);
  }
}

TEST(PortSpecTest, ReadsTheApplicationsTextForTheFirstPort) {
  // The bare "DS" and "CS" set those values to 0, and "CD0" gives 0 explicitly; port 1 gets the
  // device name "COM1:".
  const PortSpec applicationSettings{.portNumber = 1,
                                     .deviceName = "COM1:",
                                     .baudRate = 9600,
                                     .parity = Parity::None,
                                     .dataBits = 8,
                                     .stopBits = StopBits::One,
                                     .csValue = 0,
                                     .dsValue = 0,
                                     .cdValue = 0,
                                     .rsFlag = true};
  PortSpec named = applicationSettings;
  // A path name gives port 0 and keeps the path, with no colon, as the device name, while the
  // settings are the same.
  named.portNumber = 0;
  named.deviceName = "/dev/pts/5";
  const ParseCase kCases[] = {
      {"COM1:9600,N,8,1,CD0,DS,CS,RS", kRead, applicationSettings},
      {"/dev/pts/5:9600,N,8,1,CD0,DS,CS,RS", kRead, named},
  };
  for (const auto& c : kCases) expectParses(c);
}

TEST(PortSpecTest, HandlesEveryDocumentedEdgeCase) {
  // "COM2:" with no settings keeps every default (300, even, 7 bits). "COM:9600" and "COM0:9600"
  // are port 0 and keep their names. "AB:" fails the three-byte rule while "AB:9600" passes. In
  // "COM1:110,N,5" and "COM1:110,N,8" no stop bits are given, so the rate and data bits choose 1.5
  // and 2.
  const ParseCase kCases[] = {
      {"COM2:", kRead, {.portNumber = 2, .deviceName = "COM2:"}},
      {"com3:9600", kRead, {.portNumber = 3, .deviceName = "COM3:", .baudRate = 9600}},
      {"SER:9600", kRead, {.portNumber = 1, .deviceName = "COM1:", .baudRate = 9600}},
      {"COM:9600", kRead, {.portNumber = 0, .deviceName = "COM", .baudRate = 9600}},
      {"COM0:9600", kRead, {.portNumber = 0, .deviceName = "COM0", .baudRate = 9600}},
      {"COM1", kRefused, {}},
      {"COMX:9600", kRefused, {}},
      {"AB:", kRefused, {}},
      {"AB:9600", kRead, {.deviceName = "AB", .baudRate = 9600}},
      {"COM1:9600,,8",
       kRead,
       {.portNumber = 1, .deviceName = "COM1:", .baudRate = 9600, .dataBits = 8}},
      {"COM1:9600,N,8,",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 9600,
        .parity = Parity::None,
        .dataBits = 8,
        .stopBits = StopBits::One}},
      {"COM1: 9600 , n , 8 , 1.5",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 9600,
        .parity = Parity::None,
        .dataBits = 8,
        .stopBits = StopBits::OneAndHalf}},
      {"COM1:9600,N,8,3", kRefused, {}},
      {"COM1:fast", kRefused, {}},
      {"COM1:9600,N,8,1,XX", kRefused, {}},
      {"COM1:9600,N,8,1,CS",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 9600,
        .parity = Parity::None,
        .dataBits = 8,
        .csValue = 0}},
      {"COM1:9600,N,8,1,CS500",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 9600,
        .parity = Parity::None,
        .dataBits = 8,
        .csValue = 500}},
      {"COM1:9600,N,8,1,CSX", kRefused, {}},
      {"COM1:110,N,5",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 110,
        .parity = Parity::None,
        .dataBits = 5,
        .stopBits = StopBits::OneAndHalf}},
      {"COM1:110,N,8",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 110,
        .parity = Parity::None,
        .dataBits = 8,
        .stopBits = StopBits::Two}},
      {"COM1:1200,N,5",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 1200,
        .parity = Parity::None,
        .dataBits = 5,
        .stopBits = StopBits::One}},
      {"COM1:9600,N,8,1,ASC,BIN",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 9600,
        .parity = Parity::None,
        .dataBits = 8,
        .textMode = false}},
      {"COM1:9600,N,8,1,IR",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 9600,
        .parity = Parity::None,
        .dataBits = 8,
        .irValue = 0}},
  };
  for (const auto& c : kCases) expectParses(c);
}

TEST(PortSpecTest, ReadsEveryOptionInAnyCaseAndLetTheLastOccurrenceWin) {
  // The first text uses lower case for every option. The second starts with an empty rate field
  // (300 stays), lets PE set even parity and its flag, keeps 7 data bits through an empty field,
  // and shows the last CS and the last text mode word winning. "0,M" ends with two stop bits
  // because the rate is at most 110 and the data bits stay 7.
  const ParseCase kCases[] = {
      {"com7:19200,o,6,2,cs9,ds8,cd7,op6,tb5,rb4,ir3,rs,lf,pe,dt,fe,me",
       kRead,
       {.portNumber = 7,
        .deviceName = "COM7:",
        .baudRate = 19200,
        .parity = Parity::Odd,
        .dataBits = 6,
        .stopBits = StopBits::Two,
        .csValue = 9,
        .dsValue = 8,
        .cdValue = 7,
        .opValue = 6,
        .rsFlag = true,
        .textMode = true,
        .peFlag = true,
        .dtFlag = true,
        .feFlag = true,
        .meFlag = true,
        .irValue = 3,
        .tbValue = 5,
        .rbValue = 4}},
      {"COM1:,PE,,2.0,CS1,CS2,BIN,ASC",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .parity = Parity::Even,
        .stopBits = StopBits::Two,
        .csValue = 2,
        .textMode = true,
        .peFlag = true}},
      {"COM01:50,S,8,1.0",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 50,
        .parity = Parity::Space,
        .dataBits = 8,
        .stopBits = StopBits::One}},
      {"COM1:0,M",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 0,
        .parity = Parity::Mark,
        .stopBits = StopBits::Two}},
      {"ser:9600\t,\tE\t",
       kRead,
       {.portNumber = 1, .deviceName = "COM1:", .baudRate = 9600, .parity = Parity::Even}},
      {"COM1:9600,X", kRefused, {}},
      {"COM1:9600,N,8,1,RSX", kRefused, {}},
      {"COM1:9600,N,8,1,IRX", kRefused, {}},
      {"COM1:96 00", kRefused, {}},
      {"COM1:9600,N,8,1.25", kRefused, {}},
      {"COM1:9600,N,8,,",
       kRead,
       {.portNumber = 1,
        .deviceName = "COM1:",
        .baudRate = 9600,
        .parity = Parity::None,
        .dataBits = 8,
        .stopBits = StopBits::One}},
  };
  for (const auto& c : kCases) expectParses(c);
}

TEST(PortSpecTest, RefusesNumbersThatWouldWrapOrCarryASign) {
  // 4294967295 is the largest value a 32-bit field holds and is read. 4294976896 is that limit
  // plus 9601 and is refused, as is 4294967297 as a port number.
  const ParseCase kCases[] = {
      {"COM1:4294967295", kRead, {.portNumber = 1, .deviceName = "COM1:", .baudRate = 4294967295u}},
      {"COM1:4294976896", kRefused, {}},  // would wrap to 9600
      {"COM1:99999999999999999999999", kRefused, {}},
      {"COM1:-1", kRefused, {}},
      {"COM1:9600,N,-8", kRefused, {}},
      {"COM1:9600,N,8,1,CS-1", kRefused, {}},
      {"COM4294967295:", kRead, {.portNumber = 4294967295u, .deviceName = "COM4294967295:"}},
      {"COM4294967297:", kRefused, {}},  // would wrap to COM1
  };
  for (const auto& c : kCases) expectParses(c);
}

TEST(PortSpecTest, RefusesADeviceNameLongerThan127Bytes) {
  // 127 bytes, exactly kMaxDeviceNameLength, is the longest name read; one byte more is refused.
  const std::string longest(127, 'd');
  expectParses({longest + ":9600", kRead, {.deviceName = longest, .baudRate = 9600}});
  expectParses({longest + "d:9600", kRefused, {}});
}

TEST(PortSpecTest, RefusesADeviceNameHoldingANulByte) {
  // The explicit length keeps the NUL and the "x" after it in the string; the NUL lands in the
  // device name, which is refused.
  expectParses({std::string("/dev/null\0x:9600", 16), kRefused, {}});
}

// "SER" and "/dev/x" lack a colon. "AB:" is only three bytes. "COM4294967296:" is one past the
// 32-bit limit. "SERIAL:" is accepted as a plain name with port 0.
TEST(PortNameTest, AcceptsSerComNumbersAndAnyNameWithAColon) {
  const struct {
    std::string text;
    bool accepted;
    uint32_t portNumber;
  } kCases[] = {
      {"SER:", true, 1},          {"ser:9600", true, 1},
      {"SER", false, 0},          {"COM", false, 0},
      {"AB:", false, 0},          {"ABC:", true, 0},
      {"COM1", false, 0},         {"COM12:", true, 12},
      {"Com007:x", true, 7},      {"COMX:", false, 0},
      {"COM:", true, 0},          {"COM1X:", false, 0},
      {"/dev/x:9600", true, 0},   {"/dev/x", false, 0},
      {"COM99999:", true, 99999}, {"COM4294967296:", false, 0},
      {"SERIAL:", true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const PortNameMatch match = matchPortName(c.text);
    EXPECT_EQ(c.accepted, match.accepted);
    EXPECT_EQ(c.portNumber, match.portNumber);
  }
}

// The application reads the settings once and puts each name it tries in front: the two halves
// read apart must give what the whole text gives, and refuse what it refuses.
TEST(PortSpecTest, NameAndSettingsReadApartGiveWhatTheWholeTextGives) {
  // Each refusal must hold both ways: the bad COM suffix, the non-numeric rate, the 128-byte name
  // and the NUL byte. "9600,IR3" must read both ways, since only openPort refuses IR.
  const struct {
    std::string name;
    std::string settings;
  } kCases[] = {
      {"COM1", "9600,N,8,1,CD0,DS,CS,RS"},
      {"com12", "19200,E,7"},
      {"SER", "300"},
      {"/dev/ttyUSB0", "115200,N,8,1,CD0,DS,CS,RS"},
      {"COMx", "9600"},
      {"COM1", "fast"},
      {"", "9600"},
      {std::string(128, 'd'), "9600"},
      {std::string("a\0b", 3), "9600"},
      {"COM1", "9600,IR3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name + ":" + c.settings);
    PortSpec whole;
    const bool wholeRead = parsePortSpec(c.name + ":" + c.settings, whole) == ErrorNumber::kSuccess;
    PortSpec apart;
    const bool apartRead = readPortName(c.name, apart) == ErrorNumber::kSuccess &&
                           readPortSettings(c.settings, apart) == ErrorNumber::kSuccess;
    // Both ways must agree on refusal. The records are compared only when both ways read, because
    // a refused parse leaves its record undefined here.
    EXPECT_EQ(wholeRead, apartRead);
    if (wholeRead && apartRead) {
      EXPECT_EQ(whole, apart);
    }
  }
}

}  // namespace
}  // namespace mvex
