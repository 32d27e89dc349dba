/*
 * Tests the command-line reader, the escape decoder, the timeout conversion and the usage texts.
 * Each test is a table of cases run in a loop, and each case is labelled with SCOPED_TRACE so that
 * a failure names its input. An empty error string means the parse succeeded, so error is checked
 * before any field read from a parse. Results are compared as whole vectors, which checks the
 * order of positionals and actions as well as their content.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mvex {
namespace {

using Words = std::vector<std::string>;

// Brackets every word, so {"COM2", "", "5"} traces as "[COM2][][5]" and an empty or blank argument
// stays visible.
std::string joined(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

// The cases pin the positional rules: "-1", "-.5" and a lone "-" count as positionals. After the
// first "--" every word is positional, even a second "--". Empty words are kept, and five
// positionals pass without an error, so the parser sets no upper count.
TEST(CommandLineTest, PositionalsStandAnywhereBetweenTheOptions) {
  const struct {
    Words arguments;
    Words positionals;
  } kCases[] = {
      {{}, {}},
      {{"COM2", "9600", "5", "mvxcomp -O"}, {"COM2", "9600", "5", "mvxcomp -O"}},
      {{"--interactive", "COM2", "--log", "x.log", "9600"}, {"COM2", "9600"}},
      {{"COM2", "", "5"}, {"COM2", "", "5"}},
      {{"/dev/ttyUSB0", "9600", "-1"}, {"/dev/ttyUSB0", "9600", "-1"}},
      {{"a", "b", "-.5", "-"}, {"a", "b", "-.5", "-"}},
      {{"--", "--send", "-x"}, {"--send", "-x"}},
      {{"p", "--", "--"}, {"p", "--"}},
      {{"1", "2", "3", "4", "5"}, {"1", "2", "3", "4", "5"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ("", line.error);
    EXPECT_EQ(c.positionals, line.positionals);
  }
}

// A value-taking option consumes the next word whatever it is, so "--send" takes "--expect" as its
// text. "--expect=a=b" splits at the first "=" only, giving "a=b". The --send value "L\\r" arrives
// decoded as "L\r".
TEST(CommandLineTest, ActionsKeepTheirOrderAndTakeTheirValueEitherWay) {
  const CommandLine line =
      parseCommandLine({"--expect", "> ", "COM1", "--send=L\\r", "--load", "prog.mvx",
                        "--dump=out.hex", "--send", "--expect", "--expect=a=b"});
  EXPECT_EQ("", line.error);
  const std::vector<ScriptAction> kExpected = {
      {ActionKind::kExpect, "> "},     {ActionKind::kSend, "L\r"},
      {ActionKind::kLoad, "prog.mvx"}, {ActionKind::kDump, "out.hex"},
      {ActionKind::kSend, "--expect"}, {ActionKind::kExpect, "a=b"},
  };
  EXPECT_EQ(kExpected, line.actions);
  EXPECT_EQ(Words{"COM1"}, line.positionals);
}

// With no options every field keeps its declared default, such as 30 seconds from
// kDefaultTimeoutSeconds. --help and --version together with every other flag still parse without
// an error.
TEST(CommandLineTest, SettingsAndFlagsHaveTheirDefaultsUntilGiven) {
  const CommandLine plain = parseCommandLine({"COM1"});
  EXPECT_EQ(30.0, plain.timeoutSeconds);
  EXPECT_EQ("", plain.logFile);
  EXPECT_EQ("", plain.socketPath);
  EXPECT_FALSE(plain.interactive || plain.help || plain.version || plain.list || plain.share ||
               plain.verify);
  EXPECT_TRUE(plain.actions.empty());

  const CommandLine given =
      parseCommandLine({"--timeout", "2.5", "--log=board.log", "--interactive", "--help",
                        "--version", "--list", "--share", "--verify", "--socket", "b.sock"});
  EXPECT_EQ("", given.error);
  EXPECT_EQ(2.5, given.timeoutSeconds);
  EXPECT_EQ("board.log", given.logFile);
  EXPECT_EQ("b.sock", given.socketPath);
  EXPECT_TRUE(given.interactive && given.help && given.version && given.list && given.share &&
              given.verify);
}

// The short forms share the long forms' "takes no value" check, and the message quotes the short
// name "-h". Only lowercase "-h" and uppercase "-V" are known, so "-v" is refused.
TEST(CommandLineTest, ShortHAndVAreHelpAndVersion) {
  const CommandLine help = parseCommandLine({"COM1", "-h"});
  EXPECT_EQ("", help.error);
  EXPECT_TRUE(help.help && !help.version);
  const CommandLine version = parseCommandLine({"-V"});
  EXPECT_EQ("", version.error);
  EXPECT_TRUE(version.version && !version.help);
  EXPECT_EQ("mvexterm: option '-h' takes no value", parseCommandLine({"-h=1"}).error);
  EXPECT_EQ("mvexterm: unknown option '-v'", parseCommandLine({"-v"}).error);
}

// The error line gets ". Try 'mvexterm --help'." and one line end appended.
TEST(UsageErrorTextTest, IsOneLineThatPointsToTheHelp) {
  EXPECT_EQ("mvexterm: unknown option '--frob'. Try 'mvexterm --help'.\n",
            usageErrorText("mvexterm: unknown option '--frob'"));
}

// A seconds value of 0 marks a refused text. "1e2" is read as 100, but infinity, NaN, a decimal
// comma, a leading blank, a unit suffix, zero and negatives are all refused. The whole text must
// be a finite number above zero.
TEST(CommandLineTest, TimeoutIsAPositiveNumberOfSeconds) {
  const struct {
    std::string text;
    double seconds;  // 0: refused
  } kCases[] = {
      {"1", 1},   {"0.25", 0.25}, {"120", 120}, {"1e2", 100}, {"0", 0},   {"-3", 0}, {"", 0},
      {"abc", 0}, {"5s", 0},      {"inf", 0},   {"nan", 0},   {"2,5", 0}, {" 5", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const CommandLine line = parseCommandLine({"--timeout=" + c.text});
    if (c.seconds == 0) {
      EXPECT_EQ("mvexterm: '--timeout' needs a positive number of seconds, not '" + c.text + "'",
                line.error);
    } else {
      EXPECT_EQ("", line.error);
      EXPECT_EQ(c.seconds, line.timeoutSeconds);
    }
  }
}

// Half of kNoLimitSeconds is 5e8 s, which must come back as 5e11 ms. From kNoLimitSeconds on,
// including 1e300, the result is nullopt, meaning no limit.
TEST(CommandLineTest, ATimeoutBeyondTheClockIsNoLimit) {
  const struct {
    double seconds;
    std::optional<std::chrono::milliseconds> limit;  // nothing: no limit
  } kCases[] = {
      {0.5, std::chrono::milliseconds(500)},
      {86400, std::chrono::milliseconds(86400000)},
      {kNoLimitSeconds / 2, std::chrono::milliseconds(static_cast<int64_t>(kNoLimitSeconds * 500))},
      {kNoLimitSeconds, std::nullopt},
      {1e10, std::nullopt},
      {1e300, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    const std::optional<std::chrono::steady_clock::duration> limit = timeoutDuration(c.seconds);
    ASSERT_EQ(c.limit.has_value(), limit.has_value());
    if (!limit) continue;
    // The result is rounded to milliseconds before comparing, because the steady_clock tick may be
    // finer than a millisecond.
    EXPECT_EQ(*c.limit, std::chrono::round<std::chrono::milliseconds>(*limit));
    // A deadline that far away is still in the future.
    EXPECT_GT(std::chrono::steady_clock::now() + *limit, std::chrono::steady_clock::now());
  }
}

// Reading stops at the first unusable argument, so {"--frob", "--send"} names --frob and not
// --send's missing value. "--sen" is no abbreviation of --send. An empty --log or --socket value
// has its own message, while a missing word gets the general "needs a value".
TEST(CommandLineTest, UnusableArgumentsGiveOneLineThatNamesThem) {
  const struct {
    Words arguments;
    std::string error;
  } kCases[] = {
      {{"--frob"}, "mvexterm: unknown option '--frob'"},
      {{"COM1", "--frob=3"}, "mvexterm: unknown option '--frob'"},
      {{"-x"}, "mvexterm: unknown option '-x'"},
      {{"-H"}, "mvexterm: unknown option '-H'"},
      {{"--sen", "x"}, "mvexterm: unknown option '--sen'"},
      {{"--send"}, "mvexterm: option '--send' needs a value"},
      {{"COM1", "--dump"}, "mvexterm: option '--dump' needs a value"},
      {{"--timeout"}, "mvexterm: option '--timeout' needs a value"},
      {{"--help=yes"}, "mvexterm: option '--help' takes no value"},
      {{"--interactive="}, "mvexterm: option '--interactive' takes no value"},
      {{"--send", "a\\qb"}, "mvexterm: bad escape in the value of '--send': 'a\\qb'"},
      {{"--expect=\\x4"}, "mvexterm: bad escape in the value of '--expect': '\\x4'"},
      {{"--frob", "--send"}, "mvexterm: unknown option '--frob'"},
      {{"--log", ""}, "mvexterm: '--log' needs a file name"},
      {{"--log="}, "mvexterm: '--log' needs a file name"},
      {{"--socket="}, "mvexterm: '--socket' needs a path"},
      {{"COM1", "--socket"}, "mvexterm: option '--socket' needs a value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(joined(c.arguments));
    EXPECT_EQ(c.error, parseCommandLine(c.arguments).error);
  }
}

// --load and --dump values are taken verbatim, so backslashes in path names survive instead of
// failing as bad escapes.
TEST(CommandLineTest, LoadAndDumpNamesAreTakenWithoutDecoding) {
  const CommandLine line = parseCommandLine({"--load", "a\\qb.hex", "--dump", "dir\\x.hex"});
  EXPECT_EQ("", line.error);
  const std::vector<ScriptAction> kExpected = {{ActionKind::kLoad, "a\\qb.hex"},
                                               {ActionKind::kDump, "dir\\x.hex"}};
  EXPECT_EQ(kExpected, line.actions);
}

// Decoded output is not scanned again: "\\\\r" becomes a backslash followed by 'r', not a carriage
// return. Hex digits may be either case, but the "x" must be lowercase. "\\x00" yields a one-byte
// string holding NUL, so the result's length counts.
TEST(DecodeEscapesTest, DecodesLineEndsBackslashAndHexBytes) {
  const struct {
    std::string text;
    std::optional<std::string> decoded;
  } kCases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"L\\r", "L\r"},
      {"a\\nb", "a\nb"},
      {"\\\\", "\\"},
      {"\\\\r", "\\r"},
      {"\\x1b[2J", "\x1b[2J"},
      {"\\x00", std::string(1, '\0')},
      {"\\xfF\\xA0", "\xff\xa0"},
      {"\\", std::nullopt},
      {"ab\\", std::nullopt},
      {"\\t", std::nullopt},
      {"\\x", std::nullopt},
      {"\\x4", std::nullopt},
      {"\\x4g", std::nullopt},
      {"\\X41", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.decoded, decodeEscapes(c.text));
  }
}

// A later --pace replaces an earlier one, and "delay" also puts the window back to 1 after
// "echo:256". The window is limited to 1..256 with no trailing characters. "1e999" overflows a
// double and is refused like zero. Error cases skip the field checks.
TEST(CommandLineTest, ReadsThePaceAndTheEchoTimeout) {
  const struct {
    std::vector<std::string> arguments;
    bool echo;
    int32_t window;
    double timeout;
    std::string error;
  } kCases[] = {
      {{}, false, 1, 1, ""},
      {{"--pace", "echo"}, true, 1, 1, ""},
      {{"--pace=echo:4", "--echo-timeout", "0.25"}, true, 4, 0.25, ""},
      {{"--pace", "echo:256", "--pace", "delay"}, false, 1, 1, ""},
      {{"--pace", "echo:0"},
       false,
       1,
       1,
       "mvexterm: '--pace' takes delay, echo or echo:N (N from 1 to 256), not 'echo:0'"},
      {{"--pace", "echo:257"},
       false,
       1,
       1,
       "mvexterm: '--pace' takes delay, echo or echo:N (N from 1 to 256), not 'echo:257'"},
      {{"--pace", "echo:4x"},
       false,
       1,
       1,
       "mvexterm: '--pace' takes delay, echo or echo:N (N from 1 to 256), not 'echo:4x'"},
      {{"--echo-timeout", "0"},
       false,
       1,
       1,
       "mvexterm: '--echo-timeout' needs a positive number of seconds, not '0'"},
      {{"--echo-timeout", "1e999"},
       false,
       1,
       1,
       "mvexterm: '--echo-timeout' needs a positive number of seconds, not '1e999'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(c.error, line.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(c.echo, line.pace.echo);
    EXPECT_EQ(c.window, line.pace.window);
    EXPECT_EQ(c.timeout, line.pace.echoTimeoutSeconds);
  }
}

// Only substrings are checked, so the layout is free apart from the exact first line. The trailing
// "\n" after "--echo-timeout SECONDS" requires that line to end right after its placeholder.
TEST(UsageTextTest, NamesEveryOptionAndExitStatus) {
  // usageText returns a string_view, and it is copied into a std::string here before the searches.
  const std::string usage(usageText());
  for (const char* word :
       {"--send TEXT",
        "--expect TEXT",
        "--load FILE",
        "--dump FILE",
        "--timeout SECONDS",
        "--log FILE",
        "--socket PATH",
        "unix:PATH",
        "--pace PACE",
        "--echo-timeout SECONDS\n",
        "--verify",
        "--interactive",
        "--list",
        "--share",
        "-h, --help",
        "-V, --version",
        "  3  no port would open",
        "130",
        "143",
        "Esc",
        "Ctrl+Z",
        "man mvexterm",
        "  7  a dump or log file (or standard output) could not be opened or not written",
        "rfc2217://HOST:PORT or tcp://HOST:PORT"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(std::string::npos, usage.find(word));
  }
  EXPECT_TRUE(usage.starts_with("Usage: mvexterm [OPTIONS] [PORT [BAUD [DELAY [COMPILER]]]]\n"));
}

}  // namespace
}  // namespace mvex
