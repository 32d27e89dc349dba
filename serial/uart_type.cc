/*
 * Turns sysfs values into names: a serial port type number into the kernel's name for that type,
 * and the first four ttyS nodes into DOS COM names.
 */
#include "serial/uart_type.h"

#include <charconv>
#include <iterator>

namespace mvex {
namespace {

// The kernel's serial port types (PORT_* of linux/serial.h and linux/serial_core.h), by number.
constexpr std::string_view kTypeNames[] = {
    "unknown",
    "8250",
    "16450",
    "16550",
    "16550A",
    "Cirrus",
    "16650",
    "16650V2",
    "16750",
    "Startech",
    "16C950",
    "16654",
    "16850",
    "RSA",
    "NS16550A",
    "XScale",
    "RM9000",
    "Octeon",
    "AR7",
    "U6 16550A",
    "Tegra",
    "XR17D15x",
    "LPC3220",
    "8250 CIR",
    "XR17V35x",
    "TruManage",
    "Altera 16550 F32",
    "Altera 16550 F64",
    "Altera 16550 F128",
    "RT2880",
    "16550A FSL64",
    "PXA",
    "AMBA",
};

}  // namespace

std::string uartTypeName(std::string_view number) {
  unsigned value = 0;
  const char* end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  // from_chars reads an unsigned decimal; empty text, a sign as in "-1", trailing characters as in
  // "4a" or a value too large for unsigned all come back unchanged.
  if (number.empty() || error != std::errc() || stop != end) return std::string(number);
  // The number indexes the table directly, so its order is the kernel's numbering; 33 and up fall
  // through to "UART type N".
  if (value < std::size(kTypeNames)) return std::string(kTypeNames[value]);
  return "UART type " + std::string(number);
}

std::string comName(std::string_view node) {
  constexpr std::string_view kOnBoard = "/dev/ttyS";
  // The exact length admits a single digit, so "/dev/ttyS10" and "/dev/ttyS" fail here.
  if (node.size() != kOnBoard.size() + 1 || !node.starts_with(kOnBoard)) return {};
  const char digit = node.back();
  if (digit < '0' || digit > '3') return {};
  // Adding one maps '0' to '3' onto '1' to '4'.
  return "COM" + std::string(1, static_cast<char>(digit + 1));
}

}  // namespace mvex
