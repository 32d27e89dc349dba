/*
 * Reads a port settings text such as "COM1:9600,N,8,1,CD0,DS,CS,RS" into a PortSpec. matchPortName
 * decides whether the text before the first colon names a port (SER, COM with digits, or any other
 * name with a colon). readPortName turns that name into a port number and a device name.
 * readSettings walks the comma-separated fields after the colon: the first four by position (rate,
 * parity, data bits, stop bits) and the later ones as named options. Each public function fills a
 * local record and copies it to the caller's only on success, so a refused text leaves the
 * caller's record as it was.
 */
#include "serial/port_spec.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace mvex {
namespace {

// Only spaces and tabs are trimmed around a field; any other character stays in it and is judged
// by the field's reader.
constexpr std::string_view kBlanks = " \t";

// Upper-cases ASCII letters only, whatever the locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `text` is upper-cased, so every word it is compared with must be written in capitals; "pe"
// then matches "PE".
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upper(text[i]) != word[i]) return false;
  }
  return true;
}

bool startsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Reads an unsigned decimal number that must take up the whole field. strtoul alone would
// accept "-1" and wrap numbers beyond 32 bits into small ones (4294976896 into 9600), so a
// sign of minus and any value that does not fit the 32-bit field are refused.
bool readNumber(std::string_view field, uint32_t& value) {
  // An empty field is refused here. A minus anywhere is refused before strtoul could turn it into
  // a huge positive number.
  if (field.empty() || field.find('-') != std::string_view::npos) return false;
  // A string_view need not end in a NUL, so strtoul gets a terminated copy.
  const std::string copy(field);
  char* end = nullptr;
  // errno is cleared so that an ERANGE left by an earlier call is not read as this call's
  // overflow.
  errno = 0;
  const unsigned long number = std::strtoul(copy.c_str(), &end, 10);
  const int error = errno;
  // The parse must reach the end of the field: "96 00" stops at the blank and is refused.
  if (end != copy.c_str() + copy.size() || error == ERANGE) return false;
  // Where unsigned long is 64 bits, 4294976896 parses without ERANGE, and only this check keeps it
  // out.
  if (number > std::numeric_limits<uint32_t>::max()) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

bool readParity(std::string_view field, PortSpec& portSpec) {
  static constexpr struct {
    std::string_view word;
    Parity parity;
  } kParities[] = {{"N", Parity::None}, {"E", Parity::Even},  {"PE", Parity::Even},
                   {"O", Parity::Odd},  {"S", Parity::Space}, {"M", Parity::Mark}};
  for (const auto& entry : kParities) {
    if (equalsIgnoringCase(field, entry.word)) {
      portSpec.parity = entry.parity;
      // "PE" gives even parity and also sets peFlag; "E" gives only the parity.
      if (entry.word == "PE") portSpec.peFlag = true;
      return true;
    }
  }
  return false;
}

bool readStopBits(std::string_view field, StopBits& stopBits) {
  const std::string copy(field);
  char* end = nullptr;
  // strtod accepts "1", "1.0", "1.5" and "2.0". They are compared exactly, which works because
  // those values are exact in a double; "1.25" and "3" are refused.
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size()) return false;
  if (value == 1.0) {
    stopBits = StopBits::One;
  } else if (value == 1.5) {
    stopBits = StopBits::OneAndHalf;
  } else if (value == 2.0) {
    stopBits = StopBits::Two;
  } else {
    return false;
  }
  return true;
}

// A two-letter option prefix followed by nothing (value 0) or a number.
bool readPrefixValue(std::string_view rest, uint32_t& value) {
  // A bare prefix such as "CS" sets its value to 0.
  if (rest.empty()) {
    value = 0;
    return true;
  }
  return readNumber(rest, value);
}

bool readOption(std::string_view field, PortSpec& portSpec) {
  static constexpr struct {
    std::string_view prefix;
    uint32_t PortSpec::*value;
  } kNumberOptions[] = {{"CS", &PortSpec::csValue}, {"DS", &PortSpec::dsValue},
                        {"CD", &PortSpec::cdValue}, {"OP", &PortSpec::opValue},
                        {"TB", &PortSpec::tbValue}, {"RB", &PortSpec::rbValue}};
  static constexpr struct {
    std::string_view word;
    bool PortSpec::*flag;
    bool value;
  } kWordOptions[] = {{"RS", &PortSpec::rsFlag, true},    {"LF", &PortSpec::textMode, true},
                      {"ASC", &PortSpec::textMode, true}, {"BIN", &PortSpec::textMode, false},
                      {"PE", &PortSpec::peFlag, true},    {"DT", &PortSpec::dtFlag, true},
                      {"FE", &PortSpec::feFlag, true},    {"ME", &PortSpec::meFlag, true}};
  // Number options match by prefix and are tried first, so "CSX" goes to readNumber and is refused
  // instead of falling through to the word table.
  for (const auto& option : kNumberOptions) {
    if (startsIgnoringCase(field, option.prefix)) {
      return readPrefixValue(field.substr(option.prefix.size()), portSpec.*option.value);
    }
  }
  // Word options must match the whole field, so "RSX" is refused. A later field overwrites an
  // earlier one: "BIN,ASC" leaves text mode on.
  for (const auto& option : kWordOptions) {
    if (equalsIgnoringCase(field, option.word)) {
      portSpec.*option.flag = option.value;
      return true;
    }
  }
  // IR is read like the number options; openPort refuses any nonzero value later, but the parser
  // accepts it.
  if (startsIgnoringCase(field, "IR")) return readPrefixValue(field.substr(2), portSpec.irValue);
  return false;
}

bool readField(std::size_t position, std::string_view field, PortSpec& portSpec,
               bool& stopBitsGiven) {
  // Positions count from 1. Every field after the fourth is an option, in any order.
  switch (position) {
    case 1:
      return readNumber(field, portSpec.baudRate);
    case 2:
      return readParity(field, portSpec);
    case 3:
      return readNumber(field, portSpec.dataBits);
    case 4:
      // Marks that field 4 was present, so the default stop bits below do not overwrite it.
      stopBitsGiven = true;
      return readStopBits(field, portSpec.stopBits);
    default:
      return readOption(field, portSpec);
  }
}

// Scans the comma-separated settings after the name's colon, field by field.
bool readSettings(std::string_view settings, PortSpec& portSpec) {
  // An empty field between commas only advances the position and keeps that setting's default:
  // "9600,,8" keeps even parity and reads 8 data bits.
  bool stopBitsGiven = false;
  std::size_t position = 1;
  std::size_t pos = 0;
  while (true) {
    pos = settings.find_first_not_of(kBlanks, pos);
    if (pos == std::string_view::npos) break;
    // A comma where a field would start means the field is empty.
    if (settings[pos] == ',') {
      ++position;
      ++pos;
      continue;
    }
    const std::size_t comma = settings.find(',', pos);
    std::string_view field =
        settings.substr(pos, comma == std::string_view::npos ? settings.npos : comma - pos);
    // Trailing blanks are cut. The field starts at a non-blank, so find_last_not_of always finds
    // one.
    field = field.substr(0, field.find_last_not_of(kBlanks) + 1);
    if (!readField(position, field, portSpec, stopBitsGiven)) return false;
    ++position;
    // A trailing comma ends with nothing after it; the next search finds no non-blank and the loop
    // stops.
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  // With no stop bits given, a rate above 110 gets one stop bit. Otherwise 5 data bits get 1.5 and
  // any other count gets 2. "110,N,5" gives 1.5, "110,N,8" gives 2, and "0,M" gives 2 because data
  // bits stay at the default 7.
  if (!stopBitsGiven) {
    if (portSpec.baudRate > 110) {
      portSpec.stopBits = StopBits::One;
    } else {
      portSpec.stopBits = portSpec.dataBits == 5 ? StopBits::OneAndHalf : StopBits::Two;
    }
  }
  return true;
}

}  // namespace

PortNameMatch matchPortName(std::string_view text) {
  // "SER:" is port 1 whatever follows it. "SERIAL:" fails this test and is accepted below as a
  // plain name.
  if (startsIgnoringCase(text, "SER:")) return {true, 1};
  // Three bytes or fewer name no port: "AB:" is refused and "ABC:" is accepted.
  if (text.size() <= 3) return {};
  if (!startsIgnoringCase(text, "COM")) {
    // Any name that is not COM-prefixed is accepted if a colon follows somewhere, with port number
    // 0.
    return {text.find(':') != std::string_view::npos, 0};
  }
  uint64_t number = 0;
  std::size_t pos = 3;
  // Leading zeros are allowed ("COM01" is port 1). The sum is kept in 64 bits and checked after
  // each digit, so it cannot wrap before the check.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    number = number * 10 + static_cast<uint64_t>(text[pos] - '0');
    // Any count of digits is fine, but a number beyond 32 bits would wrap to another port.
    if (number > std::numeric_limits<uint32_t>::max()) return {};
  }
  // The digits must end at a colon: "COM1" and "COM1X:" are refused, and "COM:" is accepted as
  // port 0.
  if (pos == text.size() || text[pos] != ':') return {};
  return {true, static_cast<uint32_t>(number)};
}

ErrorNumber readPortName(std::string_view name, PortSpec& portSpec) {
  // The name is tested as it stands in front of the settings of a rate (only their length
  // counts, for the rule that a text of three bytes or less names no port).
  if (name.find(':') != std::string_view::npos) return ErrorNumber::kBadCall;
  // For example "COM2" is tested as "COM2:9600" and gives port 2, and "AB" as "AB:9600" is
  // accepted with port 0.
  const PortNameMatch match = matchPortName(std::string(name) + ":9600");
  if (!match.accepted) return ErrorNumber::kBadCall;
  // A numbered port gets the form "COMn:", so "SER" becomes "COM1:" and "com3" becomes "COM3:".
  // Port 0 keeps the name as written, as with "COM0".
  std::string deviceName =
      match.portNumber != 0 ? "COM" + std::to_string(match.portNumber) + ":" : std::string(name);
  // The name becomes a path for open(); a NUL byte would silently cut it short.
  if (deviceName.size() > kMaxDeviceNameLength || deviceName.find('\0') != std::string::npos) {
    return ErrorNumber::kBadCall;
  }
  portSpec.portNumber = match.portNumber;
  portSpec.deviceName = std::move(deviceName);
  return ErrorNumber::kSuccess;
}

ErrorNumber readPortSettings(std::string_view settings, PortSpec& portSpec) {
  // Every setting starts again from its default; only the name fields are carried over.
  PortSpec result;
  result.portNumber = portSpec.portNumber;
  result.deviceName = portSpec.deviceName;
  if (!readSettings(settings, result)) return ErrorNumber::kBadCall;
  portSpec = std::move(result);
  return ErrorNumber::kSuccess;
}

ErrorNumber parsePortSpec(std::string_view text, PortSpec& portSpec) {
  // Every accepted text holds a colon, so the split below always finds one. A name cannot hold a
  // colon, so the first colon is the right place to split.
  const PortNameMatch name = matchPortName(text);
  if (!name.accepted) return ErrorNumber::kBadCall;
  const std::size_t colon = text.find(':');
  PortSpec result;
  if (readPortName(text.substr(0, colon), result) != ErrorNumber::kSuccess ||
      readPortSettings(text.substr(colon + 1), result) != ErrorNumber::kSuccess) {
    return ErrorNumber::kBadCall;
  }
  portSpec = std::move(result);
  return ErrorNumber::kSuccess;
}

}  // namespace mvex
