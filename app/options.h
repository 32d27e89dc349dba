#ifndef MVEX_APP_OPTIONS_H_
#define MVEX_APP_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvex {

/// What a scripted session does, one step after the other.
enum class ActionKind {
  kSend,    ///< sends `text` to the board
  kExpect,  ///< waits until the board has sent `text`
  kLoad,    ///< loads the file `text` as the Load menu does
  kDump,    ///< dumps the board's listing into the file `text`
};

/// One step of a scripted session; `text` is decoded already (escapes of --send and --expect).
struct ScriptAction {
  ActionKind kind = ActionKind::kSend;
  std::string text;

  bool operator==(const ScriptAction&) const = default;
};

/// The exit status of mvexterm. An interactive session ends with kDone whatever happened in it,
/// unless no port opened at all (kNoPort).
enum class ExitStatus : int {
  kDone = 0,        ///< every action was done (or the interactive session ended)
  kUsage = 2,       ///< the command line could not be read
  kNoPort = 3,      ///< no port would open
  kTimedOut = 4,    ///< a wait ran past its timeout
  kLoadFailed = 5,  ///< a Load failed
  kLineLost = 6,    ///< the line was lost during an action
  kDumpFailed = 7,  ///< a dump file could not be opened or not written completely
};

/// How a Load paces its bytes: by the DELAY argument, or by the board's echo of each byte.
struct UploadPace {
  bool echo = false;              ///< false: DELAY milliseconds a byte (the default)
  int32_t window = 1;             ///< with echo: bytes sent whose echo has not come yet, at most
  double echoTimeoutSeconds = 1;  ///< with echo: longer without one, the rest goes at DELAY
};

/// The default time one scripted wait may take, in seconds.
inline constexpr double kDefaultTimeoutSeconds = 30;

/// A --timeout of this many seconds or more (some 31 years) is no limit at all: the clock could
/// not hold a deadline much further away.
inline constexpr double kNoLimitSeconds = 1e9;

/// `seconds` as a duration of the program's clock; nothing ("no limit") from kNoLimitSeconds on.
[[nodiscard]] std::optional<std::chrono::steady_clock::duration> timeoutDuration(double seconds);

/// The command line as read: the positional arguments and every option.
struct CommandLine {
  std::vector<std::string> positionals;  ///< PORT, BAUD, DELAY, COMPILER, ... as given
  std::vector<ScriptAction> actions;     ///< in the order given
  double timeoutSeconds = kDefaultTimeoutSeconds;
  std::string logFile;     ///< empty: no log
  std::string socketPath;  ///< --socket: where the session socket listens; empty: none
  UploadPace pace;         ///< --pace and --echo-timeout
  bool verify = false;     ///< --verify: every Load that ended well is read back and compared
  bool interactive = false;
  bool list = false;   ///< --list: list the serial devices and end
  bool share = false;  ///< --share: open a device another program holds open without a lock
  bool help = false;
  bool version = false;
  std::string error;  ///< one line (no line end) when the command line is unusable; else empty
};

/// Reads the arguments after the program's name, GNU style: "--opt VALUE" and "--opt=VALUE",
/// options before, between or after the positionals, "--" ends the options. A word that begins
/// with "-" and then a digit or a point is a positional (a negative delay such as "-1"), and so
/// is "-" alone; "-h" and "-V" are "--help" and "--version". The first unusable argument stops
/// the reading and fills `error`, e.g. "mvexterm: unknown option '--frob'"; the caller then
/// shows it with usageErrorText and ends with ExitStatus::kUsage.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments);

/// Decodes the escapes of a --send or --expect text: "\r", "\n", "\\" and "\xHH" (two hex
/// digits, either case); every other byte stands for itself. nullopt for any other backslash
/// sequence, a lone backslash at the end or a "\x" without two hex digits.
[[nodiscard]] std::optional<std::string> decodeEscapes(std::string_view text);

/// The text --help shows: options, arguments, keys, exit statuses, where the manual is.
[[nodiscard]] std::string_view usageText();

/// The one line a usage error shows: `error` (a CommandLine's), then where to read more, and a
/// line end.
[[nodiscard]] std::string usageErrorText(std::string_view error);

}  // namespace mvex

#endif  // MVEX_APP_OPTIONS_H_
