/*
 * Turns the mvexboard command line into a BoardOptions, and holds the usage text printed for
 * --help and after a refused command line. parseBoardOptions walks the arguments after the program
 * name. Bare options set a flag, and valued options consume the next argument. Decimal values go
 * through readCount, and the --store-wrong address goes through readHexAddress. The first bad
 * argument ends the walk with kBadCall and a one-line reason, and fields set before it stay set. A
 * repeated option simply overwrites the earlier value.
 */
#include "tools/board/board_options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "tools/board/board_listing.h"
#include "tools/board/board_status.h"

namespace mvex {

// Printed whole. After an error, main prints it right after the reason line, so it ends with a
// newline to leave the shell prompt on a line of its own.
const char kBoardUsage[] =
    "usage: mvexboard [OPTION]...\n"
    "Simulated MORVEX board on a pseudo-terminal. The first line of standard output is the\n"
    "path of the line; open it with the terminal. The board greets when the line is opened\n"
    "(Ctrl-R on the line or SIGUSR1 greets again) and ends on SIGTERM or SIGINT.\n"
    "SIGUSR2 unplugs the board: its pseudo-terminal is closed and its link removed; after\n"
    "--unplugged-ms (or at the next SIGUSR2) it comes back on a new pseudo-terminal, prints\n"
    "its path, makes the link again and greets when the line is opened, as after a reset.\n"
    "  --device PATH     serve this serial device instead of a new pseudo-terminal\n"
    "  --link PATH       make a symbolic link PATH to the line (removed at exit)\n"
    "  --listing N       answer the dump with N fixed bytes (at most 65536) instead of memory\n"
    "  --log FILE        log every received byte: microseconds since start and hex value\n"
    "  --exit-on-close   end when the other side closes the line\n"
    "  --xoff-every N    send XOFF after every N received bytes ...\n"
    "  --xoff-ms M       ... and XON M milliseconds later (default 100)\n"
    "  --unplugged-ms M  how long an unplug lasts, in milliseconds (default 500)\n"
    "  --quiet           send nothing when the line is opened\n"
    "The board's loader takes each byte off a 16-byte receive queue at its own pace; a byte\n"
    "that finds the queue full is lost. Bytes come and go no faster than the line's rate\n"
    "(10 bit times each, at the rate the other side set). A byte is echoed when the loader\n"
    "takes it, a line end (CR, echoed as CR LF) once its line is programmed.\n"
    "  --byte-us N       the loader's time for one byte, in microseconds (default 500)\n"
    "  --line-us N       its time for a line end, in microseconds (default 8000)\n"
    "  --queue N         the receive queue's size in bytes (default 16)\n"
    "  --xon-xoff        send XOFF when the queue is 3/4 full, XON when it is 1/4 full\n"
    "  --instant         take and answer every byte at once, whatever the rate\n"
    "  --no-echo         echo nothing (answers such as \"Loaded N bytes\" still come)\n"
    "  --wrong-echo N    echo the Nth byte the loader takes wrong (one bit changed)\n"
    "  --lose-byte N     lose the Nth byte received in the queue (no echo, not stored)\n"
    "  --double-echo N   echo the Nth byte the loader takes twice\n"
    "  --warn-at N       send a warning line right after the echo of the Nth byte taken\n"
    "  --store-wrong A   store the byte loaded at hex address A with its lowest bit changed\n"
    "                    (its echo stays right; with or without --instant)\n"
    "  --memory-file F   write the 64 KiB memory image into F when the board ends\n"
    "  --help            show this text\n";

namespace {

// A whole decimal number up to `limit`; false for anything else (signs, blanks, suffixes).
bool readCount(const char* text, std::size_t limit, std::size_t& value) {
  // strtoull itself would skip leading blanks and take a sign. Without this check, " 5" would be
  // accepted. "-1" would wrap to a huge value.
  if (text[0] < '0' || text[0] > '9') return false;
  // strtoull sets errno only on trouble, so it is cleared first. For example,
  // "99999999999999999999999" then shows as ERANGE and not as a stale error.
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  // A trailing character refuses suffixes: "12k" stops at 'k', and "0x10" stops at 'x' after
  // reading 0. The limit refuses 65537 for --listing.
  if (errno != 0 || *end != '\0' || number > limit) return false;
  value = static_cast<std::size_t>(number);
  return true;
}

// One to four hex digits naming an address of the memory.
bool readHexAddress(const char* text, std::size_t& value) {
  // At most four hex digits, so the value can never exceed 0xFFFF, the last address of the 64 KiB
  // memory.
  const std::string_view digits = text;
  if (digits.empty() || digits.size() > 4) return false;
  // 'x' is not in the set, so "0x10" is refused rather than read as 16.
  if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return false;
  // Every character is already a hex digit, so strtoul reads all of them and needs no end pointer
  // or errno check.
  value = static_cast<std::size_t>(std::strtoul(text, nullptr, 16));
  return true;
}

}  // namespace

int parseBoardOptions(int argc, const char* const* argv, BoardOptions& options,
                      std::string& error) {
  // Index 0 is the program name and is never examined.
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help") {
      options.help = true;
    } else if (name == "--exit-on-close") {
      options.exitOnClose = true;
    } else if (name == "--quiet") {
      options.quiet = true;
    } else if (name == "--instant") {
      options.instant = true;
    } else if (name == "--no-echo") {
      options.timing.echo = false;
    } else if (name == "--xon-xoff") {
      options.timing.xonXoff = true;
    } else if (name == "--device" || name == "--link" || name == "--log" || name == "--listing" ||
               name == "--xoff-every" || name == "--xoff-ms" || name == "--unplugged-ms" ||
               name == "--byte-us" || name == "--line-us" || name == "--queue" ||
               name == "--memory-file" || name == "--wrong-echo" || name == "--lose-byte" ||
               name == "--double-echo" || name == "--warn-at" || name == "--store-wrong") {
      // An empty value counts as missing. Otherwise, "--device ''" would leave devicePath empty,
      // and main would quietly open a new pseudo-terminal instead.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = std::string(name) + " needs a value";
        return kBadCall;
      }
      // Consuming the value here keeps the loop from reading it as an option. A value that looks
      // like an option is still taken as a value: "--link --quiet" links to a file named
      // "--quiet".
      const char* value = argv[++i];
      std::size_t count = 0;
      if (name == "--device") {
        options.devicePath = value;
      } else if (name == "--link") {
        options.linkPath = value;
      } else if (name == "--log") {
        options.logPath = value;
      } else if (name == "--memory-file") {
        options.memoryPath = value;
      } else if (name == "--store-wrong") {
        if (!readHexAddress(value, count)) {
          error = "--store-wrong: not a hex address from 0000 to FFFF: " + std::string(value);
          return kBadCall;
        }
        options.storeWrongAt = count;
      } else if (!readCount(value, name == "--listing" ? kBoardMemorySize : 3600000, count)) {
        error = std::string(name) + ": not a usable number: " + value;
        return kBadCall;
      } else if (name == "--listing") {
        options.fixedListing = count;
      } else if (name == "--xoff-every") {
        options.xoffEvery = count;
      } else if (name == "--unplugged-ms") {
        options.unpluggedMs = count;
      } else if (name == "--wrong-echo") {
        options.timing.wrongEchoAt = count;
      } else if (name == "--lose-byte") {
        options.timing.loseByteAt = count;
      } else if (name == "--double-echo") {
        options.timing.doubleEchoAt = count;
      } else if (name == "--warn-at") {
        options.timing.warnAt = count;
      } else if (name == "--byte-us") {
        options.timing.perByte = std::chrono::microseconds(count);
      } else if (name == "--line-us") {
        options.timing.perLine = std::chrono::microseconds(count);
      } else if (name == "--queue") {
        // A queue of zero bytes is refused separately, with the same wording readCount's failures
        // get.
        if (count == 0) {
          error = "--queue: not a usable number: 0";
          return kBadCall;
        }
        options.timing.queueSize = count;
      } else {
        // Only --xoff-ms reaches this branch, since every other valued name is matched above.
        options.xoffMs = count;
      }
    } else {
      // Positional arguments are refused too. A device path must come after --device.
      error = "unknown argument: " + std::string(name);
      return kBadCall;
    }
  }
  return kSuccess;
}

}  // namespace mvex
