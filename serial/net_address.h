#ifndef MVEX_SERIAL_NET_ADDRESS_H_
#define MVEX_SERIAL_NET_ADDRESS_H_

#include <optional>
#include <string>
#include <string_view>

namespace mvex {

/// How bytes travel over a network line: as they are (`tcp://`), inside telnet with the line
/// settings sent as COM-PORT-OPTION requests (`rfc2217://`), or as they are over the UNIX socket
/// of another mvexterm's session (`unix:PATH`).
enum class NetProtocol { kRaw, kRfc2217, kUnix };

/// A board on another machine, reached through a serial-to-network server.
struct NetAddress {
  NetProtocol protocol = NetProtocol::kRaw;
  std::string host;  ///< a host name, an IPv4 address, or an IPv6 address without brackets;
                     ///< for kUnix the socket's path
  std::string port;  ///< decimal, 1 to 65535; empty for kUnix

  bool operator==(const NetAddress&) const = default;
};

/// Whether `name` begins with "rfc2217://", "tcp://" or "unix:" (case ignored), so that it is
/// meant as a network address rather than a device.
bool isNetworkName(std::string_view name);

/// Reads `name` as PROTOCOL://HOST:PORT, HOST a name, an IPv4 address or [IPv6], or as
/// unix:PATH (a path that fits a UNIX socket address: 1 to 107 bytes, no 0 byte). Returns
/// nullopt when `name` is no network name at all (see `isNetworkName`) and also when it is a
/// malformed one (empty host, missing port, bad brackets, port outside 1..65535); a caller
/// tells the two apart with `isNetworkName`.
std::optional<NetAddress> parseNetAddress(std::string_view name);

}  // namespace mvex

#endif  // MVEX_SERIAL_NET_ADDRESS_H_
