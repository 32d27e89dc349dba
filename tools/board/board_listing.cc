/*
 * Converts between the board's upload text and bytes. parseUploadLine reads one line made of a
 * four-digit hex address, a colon and two-digit hex bytes. listingText writes bytes back in that
 * form, upper case, with an address opening each line of kListingBytesPerLine bytes and CR LF line
 * ends. fixedListingBytes gives a repeatable pattern for a dump that does not depend on memory.
 */
#include "tools/board/board_listing.h"

#include "tools/board/board_status.h"

namespace mvex {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; -1 when any of them is not a hex digit.
long hexNumber(std::string_view text, std::size_t pos, std::size_t digits) {
  // Checking the end first makes a short text fail as a non-digit would, e.g. "000" read for 4
  // digits.
  if (pos + digits > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = hexValue(text[pos + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void appendHex(std::string& out, std::size_t value, int digits) {
  // Writes the low `digits` nibbles, highest first, so 0x0108 with 4 gives "0108"; higher digits
  // of a larger value are dropped.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kUpperHex[(value >> shift) & 0xF];
  }
}

}  // namespace

int parseUploadLine(std::string_view text, UploadLine& line) {
  std::size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return kBadCall;
  const long address = hexNumber(text, pos, 4);
  // pos + 4 >= size refuses text that ends right after the address; a fifth address digit fails
  // here too, since it is not ':'.
  if (address < 0 || pos + 4 >= text.size() || text[pos + 4] != ':') return kBadCall;
  pos += 5;
  UploadLine parsed;
  parsed.address = static_cast<std::size_t>(address);
  while (true) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    // Byte values must be separated from the colon and from each other by at least one space.
    if (start == pos) return kBadCall;
    const long value = hexNumber(text, start, 2);
    if (value < 0) return kBadCall;
    parsed.bytes.push_back(static_cast<std::uint8_t>(value));
    pos = start + 2;
  }
  // Only a fully parsed line is copied out, so a refused text leaves `line` as it was.
  line = std::move(parsed);
  return kSuccess;
}

std::string listingText(std::size_t address, std::span<const std::uint8_t> bytes) {
  std::string out;
  // A full line of 16 bytes is 5 + 16 * 3 + 2 = 55 characters; one spare line covers the
  // part-filled last one.
  out.reserve(bytes.size() / kListingBytesPerLine * 56 + 56);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % kListingBytesPerLine == 0) {
      appendHex(out, address + i, 4);
      out += ':';
    }
    out += ' ';
    appendHex(out, bytes[i], 2);
    if (i % kListingBytesPerLine == kListingBytesPerLine - 1 || i + 1 == bytes.size()) {
      out += "\r\n";
    }
  }
  return out;
}

std::uint8_t fixedListingByte(std::size_t address) {
  // Address 1 gives (37 + 0 + 11) & 0xFF = 0x30; the address / 256 term shifts the pattern every
  // 256 bytes.
  return static_cast<std::uint8_t>((address * 37 + address / 256 + 11) & 0xFF);
}

std::vector<std::uint8_t> fixedListingBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = fixedListingByte(i);
  return bytes;
}

}  // namespace mvex
