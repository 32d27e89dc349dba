/*
 * Checks parseNetAddress and isNetworkName against tables of names. The tables hold accepted forms
 * with the address each must yield, malformed network names that must be known as network names
 * yet refused, socket paths no address holds, and device names that must not be taken as network
 * names at all. Each table runs in a loop under SCOPED_TRACE, so a failure names its input.
 */
#include "serial/net_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace mvex {

// Shows a whole address when a comparison fails.
void PrintTo(const NetAddress& a, std::ostream* out) {
  // gtest finds PrintTo in the type's namespace, so a failed EXPECT_EQ on NetAddress prints its
  // fields rather than raw bytes.
  const char* protocol = a.protocol == NetProtocol::kRaw       ? "raw"
                         : a.protocol == NetProtocol::kRfc2217 ? "rfc2217"
                                                               : "unix";
  *out << "{" << protocol << ", host \"" << a.host << "\", port \"" << a.port << "\"}";
}

namespace {

// Covers both prefixes in either case, the port bounds 1 and 65535, an IPv6 zone, an embedded IPv4
// address and a 107-byte path, the longest accepted.
TEST(NetAddressTest, ReadsEveryFormOfHostAndBothProtocols) {
  const struct {
    std::string name;
    NetAddress expected;
  } kCases[] = {
      {"tcp://127.0.0.1:2000", {NetProtocol::kRaw, "127.0.0.1", "2000"}},
      {"rfc2217://lab-pc.example.org:7001", {NetProtocol::kRfc2217, "lab-pc.example.org", "7001"}},
      {"RFC2217://Board_1:1", {NetProtocol::kRfc2217, "Board_1", "1"}},
      {"TCP://host:65535", {NetProtocol::kRaw, "host", "65535"}},
      {"tcp://[::1]:2000", {NetProtocol::kRaw, "::1", "2000"}},
      {"rfc2217://[fe80::1%eth0]:23", {NetProtocol::kRfc2217, "fe80::1%eth0", "23"}},
      {"tcp://[::ffff:192.0.2.1]:80", {NetProtocol::kRaw, "::ffff:192.0.2.1", "80"}},
      {"unix:/run/user/1000/board.sock", {NetProtocol::kUnix, "/run/user/1000/board.sock", ""}},
      {"UNIX:board.sock", {NetProtocol::kUnix, "board.sock", ""}},
      {"unix:" + std::string(107, 'p'), {NetProtocol::kUnix, std::string(107, 'p'), ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(isNetworkName(c.name));
    const std::optional<NetAddress> address = parseNetAddress(c.name);
    // ASSERT leaves the test before an empty optional could be dereferenced.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(c.expected, *address);
  }
}

// Every name keeps a valid prefix, so isNetworkName stays true while the parse fails; this is how
// a caller tells a malformed address from a device name.
TEST(NetAddressTest, RefusesMalformedNetworkNamesButKnowsThemAsNetworkNames) {
  const std::string kCases[] = {
      "tcp://",           "tcp://host",           "tcp://host:",           "tcp://:2000",
      "rfc2217://host:0", "rfc2217://host:65536", "rfc2217://host:123456", "tcp://host:20x0",
      "tcp://host:+20",   "tcp://host:-1",        "tcp://host:2000/",      "tcp://host:2000:1",
      "tcp://::1:2000",   "tcp://[::1:2000",      "tcp://::1]:2000",       "tcp://[::1]2000",
      "tcp://[::1]:",     "tcp://[]:2000",        "tcp://[host]:2000",     "tcp://[::1]x:2000",
      "tcp://ho st:2000", "tcp://host/dev:2000",  "tcp://[fe80::1%]:23",
  };

  for (const auto& name : kCases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isNetworkName(name));
    EXPECT_FALSE(parseNetAddress(name).has_value());
  }
}

// The third case is built with an explicit length of 8, so the 0 byte and the "b" after it stay in
// the string. A 108-byte path is one past the limit.
TEST(NetAddressTest, RefusesASocketPathThatNoSocketAddressHolds) {
  // None at all, longer than a socket address holds, a 0 byte within.
  const std::string kCases[] = {"unix:", "unix:" + std::string(108, 'p'),
                                std::string("unix:a\0b", 8)};
  for (const auto& name : kCases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isNetworkName(name));
    EXPECT_FALSE(parseNetAddress(name).has_value());
  }
}

// Nothing is trimmed or loosely matched: a single slash, no slashes, another scheme or a leading
// space all leave the name to the serial port, and the parse refuses it too.
TEST(NetAddressTest, LeavesDeviceNamesAndPortSpecsToTheSerialPort) {
  const std::string kCases[] = {
      "",
      "COM1:9600,N,8,1",
      "/dev/ttyUSB0",
      "tcp:/host:2000",
      "tcp:host:2000",
      "udp://host:2000",
      "telnet://host:23",
      " tcp://host:2000",
      "rfc2217:/host:2000",
  };
  for (const auto& name : kCases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(isNetworkName(name));
    EXPECT_FALSE(parseNetAddress(name).has_value());
  }
}

}  // namespace
}  // namespace mvex
