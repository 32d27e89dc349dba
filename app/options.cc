/*
 * Reads the command line into a CommandLine. parseCommandLine walks the words once: non-option
 * words go to the positionals, and each option is looked up in kOptions. Its value is taken after
 * '=' or from the next word, and applyOption checks and stores it. The first problem stops the
 * walk with line.error set, keeping what was read before it. decodeEscapes turns the escapes of
 * --send and --expect texts into bytes, and the remaining helpers give main its help text, its
 * error line and its wait limit.
 */
#include "app/options.h"

#include <charconv>
#include <cmath>

#include "io/text.h"

namespace mvex {
namespace {

// Printed as is by --help; the option names it lists are the ones kOptions matches.
constexpr std::string_view kUsage =
    "Usage: mvexterm [OPTIONS] [PORT [BAUD [DELAY [COMPILER]]]]\n"
    "A serial terminal for MORVEX boards.\n"
    "\n"
    "  PORT      COM1 to COM4 (/dev/ttyS0 to /dev/ttyS3) or a device path such as\n"
    "            /dev/ttyUSB0; empty or absent: the first of COM1 to COM4 that opens;\n"
    "            rfc2217://HOST:PORT or tcp://HOST:PORT: a board served over the\n"
    "            network; unix:PATH: the board of another mvexterm's --socket PATH\n"
    "  BAUD      line rate, default 9600 (8 data bits, no parity, 1 stop bit)\n"
    "  DELAY     milliseconds between two bytes of a Load, default 20\n"
    "  COMPILER  command that compiles a source file for Load, default mvxcomp\n"
    "\n"
    "Keys: Esc at the board's \"> \" prompt: a menu of Load, Dump and Quit; Esc\n"
    "elsewhere: a menu of Quit; Esc during a Load or Dump: cancel it; Ctrl+Z:\n"
    "suspend (fg brings it back); every other key goes to the board. A board that\n"
    "goes away (unplugged) is waited for and opened again when it comes back.\n"
    "\n"
    "Scripted sessions: the actions run in the order given, then mvexterm ends.\n"
    "  --send TEXT        send TEXT to the board\n"
    "  --expect TEXT      wait until the board has sent TEXT\n"
    "  --load FILE        load FILE as the Load menu does (hex or source file)\n"
    "  --dump FILE        dump the board's listing into FILE\n"
    "  --timeout SECONDS  longest wait of one action, default 30 (decimals allowed;\n"
    "                     1e9 or more: no limit)\n"
    "  --log FILE         also write what the board sends into FILE\n"
    "  --socket PATH      share the line with this user's programs on a UNIX socket\n"
    "                     at PATH (another mvexterm's PORT is then unix:PATH)\n"
    "  --pace PACE        how a Load paces its bytes: delay (DELAY milliseconds a\n"
    "                     byte, the default), echo (each byte once the board has\n"
    "                     echoed the one before; any other byte from the board\n"
    "                     stops the Load) or echo:N (up to N bytes, 1 to 256,\n"
    "                     awaiting their echo); the Load is done with the last echo\n"
    "  --echo-timeout SECONDS\n"
    "                     with echo pacing, the wait for the first echo, default 1\n"
    "                     (decimals allowed); a board silent that long gets the rest\n"
    "                     at DELAY. Once it echoed, a later echo is said and awaited\n"
    "                     (up to --timeout in a script, then the Load fails)\n"
    "  --verify           after a Load that ended well, dump the board's memory and\n"
    "                     compare every byte the Load sent (others are not looked\n"
    "                     at); a difference fails the Load\n"
    "  --interactive      after the actions, go on as a terminal until Quit\n"
    "  --list             list the serial devices (what each is, who has it) and exit\n"
    "  --share            open a device that another program holds open without a lock\n"
    "  -h, --help         show this text and exit\n"
    "  -V, --version      show the version and exit\n"
    "TEXT may hold \\r, \\n, \\\\ and \\xHH (a byte in hex). An option's value may\n"
    "follow as the next argument or after '='; \"--\" ends the options.\n"
    "\n"
    "Exit status:\n"
    "  0  every action done; an interactive session ends with 0 once a line opened\n"
    "  2  the command line could not be read, or --socket could not listen\n"
    "  3  no port would open\n"
    "  4  a wait for the line or the board timed out\n"
    "  5  a Load failed\n"
    "  6  the line was lost during an action\n"
    "  7  a dump or log file (or standard output) could not be opened or not written\n"
    "     completely\n"
    "  130, 143  ended by Ctrl+C (SIGINT) or SIGTERM (128 and the signal's number)\n"
    "\n"
    "The whole manual: man mvexterm\n";

/// What an option does with the command line; `value` is empty for an option without one.
enum class OptionKind {
  kAction,
  kTimeout,
  kLog,
  kSocket,
  kPace,
  kEchoTimeout,
  kVerify,
  kInteractive,
  kList,
  kShare,
  kHelp,
  kVersion
};

// One entry of kOptions; applyOption reads `action` only for kAction, so the other entries carry
// kSend as filler.
struct KnownOption {
  std::string_view name;
  OptionKind kind;
  ActionKind action;  // for kAction
  bool takesValue;
};

// Names are matched whole and exactly, so short options cannot be bundled: "-hV" is an unknown
// option.
constexpr KnownOption kOptions[] = {
    {"--send", OptionKind::kAction, ActionKind::kSend, true},
    {"--expect", OptionKind::kAction, ActionKind::kExpect, true},
    {"--load", OptionKind::kAction, ActionKind::kLoad, true},
    {"--dump", OptionKind::kAction, ActionKind::kDump, true},
    {"--timeout", OptionKind::kTimeout, ActionKind::kSend, true},
    {"--log", OptionKind::kLog, ActionKind::kSend, true},
    {"--socket", OptionKind::kSocket, ActionKind::kSend, true},
    {"--pace", OptionKind::kPace, ActionKind::kSend, true},
    {"--echo-timeout", OptionKind::kEchoTimeout, ActionKind::kSend, true},
    {"--verify", OptionKind::kVerify, ActionKind::kSend, false},
    {"--interactive", OptionKind::kInteractive, ActionKind::kSend, false},
    {"--list", OptionKind::kList, ActionKind::kSend, false},
    {"--share", OptionKind::kShare, ActionKind::kSend, false},
    {"--help", OptionKind::kHelp, ActionKind::kSend, false},
    {"-h", OptionKind::kHelp, ActionKind::kSend, false},
    {"--version", OptionKind::kVersion, ActionKind::kSend, false},
    {"-V", OptionKind::kVersion, ActionKind::kSend, false},
};

// A linear search over the table; nullptr for a name it does not hold, which parseCommandLine
// reports as unknown.
const KnownOption* findOption(std::string_view name) {
  for (const KnownOption& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// -1 for anything but 0-9, a-f and A-F, which makes decodeEscapes reject the escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Words that read as positionals although they begin with '-': "-" and negative numbers.
bool isOption(std::string_view word) {
  // "-" is a positional. So are "-5" and "-.5", whose second character is a digit or a point.
  // "-x", "--send" and "--" are options.
  if (word.size() < 2 || word[0] != '-') return false;
  return !((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// A positive, finite number of seconds, read with a point whatever the locale.
std::optional<double> secondsFrom(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  // from_chars always reads with a point, whatever the locale. It accepts forms such as "1e9" and
  // rejects a leading '+' or a space.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  // from_chars can yield "inf" or "nan", which isfinite rejects here; zero and negatives are
  // refused as well.
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// A value or name as the user gave it, within quotes; control bytes escaped.
std::string quoted(std::string_view text) { return "'" + escapeControls(text) + "'"; }

// "delay", "echo" or "echo:N" with N from 1 to 256.
bool readPace(std::string_view text, UploadPace& pace) {
  // Only echo and window change, so an --echo-timeout given before or after --pace is kept either
  // way.
  if (text == "delay" || text == "echo") {
    pace.echo = text == "echo";
    pace.window = 1;
    return true;
  }
  constexpr std::string_view kEchoWindow = "echo:";
  // "echo:" alone leaves digits empty and is refused below.
  if (text.substr(0, kEchoWindow.size()) != kEchoWindow) return false;
  const std::string_view digits = text.substr(kEchoWindow.size());
  int32_t window = 0;
  // A sign, trailing text or a number too large for int32_t fails this parse.
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), window);
  if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size()) return false;
  if (window < 1 || window > 256) return false;
  pace.echo = true;
  pace.window = window;
  return true;
}

// Applies one option with its value to `line`; false with `line.error` set when unusable.
bool applyOption(const KnownOption& option, const std::string& value, CommandLine& line) {
  switch (option.kind) {
    case OptionKind::kAction: {
      std::optional<std::string> text = value;
      // Only the texts of --send and --expect are unescaped; --load and --dump file names are kept
      // verbatim, backslashes included.
      if (option.action == ActionKind::kSend || option.action == ActionKind::kExpect) {
        text = decodeEscapes(value);
      }
      if (!text) {
        line.error = "mvexterm: bad escape in the value of '" + std::string(option.name) +
                     "': " + quoted(value);
        return false;
      }
      // Actions are appended in command-line order, which is the order a script runs them.
      line.actions.push_back(ScriptAction{option.action, *text});
      return true;
    }
    case OptionKind::kTimeout: {
      const std::optional<double> seconds = secondsFrom(value);
      if (!seconds) {
        line.error =
            "mvexterm: '--timeout' needs a positive number of seconds, not " + quoted(value);
        return false;
      }
      // One field for the whole run: the last --timeout given wins and holds for every action,
      // wherever it stands among them.
      line.timeoutSeconds = *seconds;
      return true;
    }
    case OptionKind::kLog:
      // Covers "--log=" and an empty next argument alike.
      if (value.empty()) {
        line.error = "mvexterm: '--log' needs a file name";
        return false;
      }
      line.logFile = value;
      return true;
    case OptionKind::kSocket:
      if (value.empty()) {
        line.error = "mvexterm: '--socket' needs a path";
        return false;
      }
      line.socketPath = value;
      return true;
    case OptionKind::kPace:
      if (readPace(value, line.pace)) return true;
      line.error =
          "mvexterm: '--pace' takes delay, echo or echo:N (N from 1 to 256), not " + quoted(value);
      return false;
    case OptionKind::kEchoTimeout: {
      const std::optional<double> seconds = secondsFrom(value);
      if (!seconds) {
        line.error =
            "mvexterm: '--echo-timeout' needs a positive number of seconds, not " + quoted(value);
        return false;
      }
      line.pace.echoTimeoutSeconds = *seconds;
      return true;
    }
    case OptionKind::kVerify:
      line.verify = true;
      return true;
    case OptionKind::kInteractive:
      line.interactive = true;
      return true;
    case OptionKind::kList:
      line.list = true;
      return true;
    case OptionKind::kShare:
      line.share = true;
      return true;
    case OptionKind::kHelp:
      line.help = true;
      return true;
    case OptionKind::kVersion:
      line.version = true;
      return true;
  }
  return true;
}

}  // namespace

// Returns as soon as line.error is set, so only the first problem is reported.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // After "--", every word is positional, even "--help".
    if (optionsEnded || !isOption(word)) {
      line.positionals.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // The name ends at the first '='. "--send=a=b" sends "a=b", and "--send" with no '=' gives
    // npos, so the whole word is the name.
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const KnownOption* option = findOption(name);
    if (option == nullptr) {
      line.error = "mvexterm: unknown option " + quoted(name);
      return line;
    }
    std::string value;
    if (equals != std::string::npos) {
      // Even an empty value after '=' is refused here: "--verify=" takes no value.
      if (!option->takesValue) {
        line.error = "mvexterm: option " + quoted(name) + " takes no value";
        return line;
      }
      value = word.substr(equals + 1);
    } else if (option->takesValue) {
      // The next word is taken even when it looks like an option: "--send --help" sends the text
      // "--help".
      if (i + 1 == arguments.size()) {
        line.error = "mvexterm: option " + quoted(name) + " needs a value";
        return line;
      }
      value = arguments[++i];
    }
    if (!applyOption(*option, value, line)) return line;
  }
  return line;
}

// Returns nothing for a trailing backslash, an unknown escape or a malformed \x. Any other byte is
// copied as it is.
std::optional<std::string> decodeEscapes(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      decoded += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r':
        decoded += '\r';
        break;
      case 'n':
        decoded += '\n';
        break;
      case '\\':
        decoded += '\\';
        break;
      case 'x': {
        // i is at the 'x', so two digits need size - i >= 3. For "\x4", size 3 and i 1 give 2,
        // which is refused.
        if (text.size() - i < 3) return std::nullopt;  // two digits must follow the x
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // High digit times 16 plus low digit: "\x1F" gives 1*16 + 15 = 31.
        decoded += static_cast<char>(high * 16 + low);
        // Skips both digits; the loop's ++i then steps past the second one.
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return decoded;
}

std::string_view usageText() { return kUsage; }

// The error text has no final period; this adds it, with the hint and the newline.
std::string usageErrorText(std::string_view error) {
  return std::string(error) + ". Try 'mvexterm --help'.\n";
}

std::optional<std::chrono::steady_clock::duration> timeoutDuration(double seconds) {
  // Written as a negated less-than, so NaN also yields nothing, as values at or above
  // kNoLimitSeconds do. This keeps a huge value such as 1e300 out of the integer cast. 0.5 becomes
  // 500 ms in the clock's ticks.
  if (!(seconds < kNoLimitSeconds)) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace mvex
