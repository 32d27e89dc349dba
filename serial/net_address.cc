#include "serial/net_address.h"

#include <algorithm>
#include <cctype>

namespace mvex {
namespace {

constexpr std::string_view kRawPrefix = "tcp://";
constexpr std::string_view kRfc2217Prefix = "rfc2217://";
constexpr std::string_view kUnixPrefix = "unix:";
// What a UNIX socket address holds of a path, its last byte for the 0 that ends it.
constexpr std::size_t kMaxSocketPath = 107;
constexpr std::size_t kMaxHostLength = 253;

// Folds only the text's characters to lower case and compares them with the prefix as given, so
// each prefix passed in must be lower case. A text shorter than the prefix fails before std::equal
// can read past its end.
bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
           return std::tolower(static_cast<unsigned char>(c)) == lower;
         });
}

// Host names and IPv4 addresses: letters, digits, '-', '.' and '_' (some local names use it).
bool isNameHost(std::string_view host) {
  return !host.empty() && host.size() <= kMaxHostLength &&
         std::all_of(host.begin(), host.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
         });
}

// What stands between the brackets: hex digits, ':' and '.' (an embedded IPv4 address),
// and after '%' a zone name.
bool isIpv6Host(std::string_view host) {
  // A colon is required, so "[host]" and "[]" fail here; the length limit counts the zone as well
  // as the address.
  if (host.find(':') == std::string_view::npos || host.size() > kMaxHostLength) return false;
  const std::size_t zone = host.find('%');
  // With no '%' the zone is npos, so substr keeps the whole host as the address.
  const std::string_view address = host.substr(0, zone);
  const bool addressOk = std::all_of(address.begin(), address.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
  if (!addressOk) return false;
  if (zone == std::string_view::npos) return true;
  // An empty zone, as in "fe80::1%", fails because isNameHost refuses empty text.
  return isNameHost(host.substr(zone + 1));
}

bool isPort(std::string_view port) {
  // At most five digits keep the value below 100000, so the unsigned sum cannot overflow. "123456"
  // fails here, "65536" and "0" fail at the range check, and a '+' or '-' fails isdigit.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

bool isNetworkName(std::string_view name) {
  return startsWithCaseless(name, kRawPrefix) || startsWithCaseless(name, kRfc2217Prefix) ||
         startsWithCaseless(name, kUnixPrefix);
}

std::optional<NetAddress> parseNetAddress(std::string_view name) {
  NetAddress address;
  std::string_view rest;
  if (startsWithCaseless(name, kRawPrefix)) {
    address.protocol = NetProtocol::kRaw;
    rest = name.substr(kRawPrefix.size());
  } else if (startsWithCaseless(name, kRfc2217Prefix)) {
    address.protocol = NetProtocol::kRfc2217;
    rest = name.substr(kRfc2217Prefix.size());
  } else if (startsWithCaseless(name, kUnixPrefix)) {
    const std::string_view path = name.substr(kUnixPrefix.size());
    if (path.empty() || path.size() > kMaxSocketPath || path.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    address.protocol = NetProtocol::kUnix;
    address.host = std::string(path);
    return address;
  } else {
    return std::nullopt;
  }

  std::string_view host;
  std::string_view afterHost;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:2000" close is 4, host is "::1" and afterHost is ":2000".
    host = rest.substr(1, close - 1);
    if (!isIpv6Host(host)) return std::nullopt;
    afterHost = rest.substr(close + 1);
  } else {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, colon);
    if (!isNameHost(host)) return std::nullopt;
    afterHost = rest.substr(colon);
  }
  // Only the bracket branch can reach here without a leading colon, as in "[::1]2000" or
  // "[::1]x:2000".
  if (afterHost.empty() || afterHost.front() != ':') return std::nullopt;
  const std::string_view port = afterHost.substr(1);
  if (!isPort(port)) return std::nullopt;

  address.host = std::string(host);
  address.port = std::string(port);
  return address;
}

}  // namespace mvex
