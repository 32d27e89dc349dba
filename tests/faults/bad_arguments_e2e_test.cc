// Bad command-line input ends in a clear failure or the usual behaviour, never in a crash.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"

namespace mvex::faults {
namespace {

// withBoard swaps this marker for the path of the BoardLine made in each case, so the case tables
// can name the board line before it exists.
constexpr const char* kBoard = "(board)";  // stands for the board line's path

// Works on its own copy of the arguments; only those equal to the marker change, the rest keep
// their place and text.
std::vector<std::string> withBoard(std::vector<std::string> arguments, const std::string& path) {
  for (auto& argument : arguments) {
    if (argument == kBoard) argument = path;
  }
  return arguments;
}

TEST(BadArgumentsTest, PortThatCannotBeOpenedSaysSoAndEndsWithStatusThreeAfterAKey) {
  // The cases are a /dev name of 195 letters, a port of 200 letters, control bytes as the port,
  // and a real board line with a baud of 100 nines or of control bytes.
  const std::vector<std::string> kCases[] = {
      {"/dev/" + std::string(195, 'x')}, {std::string(200, 'C')}, {"\x01\xff"},
      {kBoard, std::string(100, '9')},   {kBoard, "\x01\xff"},
  };
  for (const auto& arguments : kCases) {
    // Twenty characters of the last argument are enough to tell the cases apart in a failure.
    SCOPED_TRACE(arguments.back().substr(0, 20));
    harness::BoardLine line;
    FaultSession session(withBoard(arguments, line.devicePath()));
    ASSERT_TRUE(session.start()) << session.screen->screen();
    ASSERT_TRUE(session.screen->waitForText("Can't open serial port. Press any key..."))
        << session.screen->screen();
    session.screen->type("k");
    // The typed "k" answers "Press any key", so the exit is waited for only after it.
    const int status = session.screen->waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(3, WEXITSTATUS(status));
    EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
  }
}

TEST(BadArgumentsTest, ExtremeOrGarbledDelaysStillLetEscAndQuitEndTheProgram) {
  // The delays are a huge value, a huge negative value, control bytes and 100 nines; each session
  // must still start, quit with status 0 and give the settings back.
  const std::string kDelays[] = {"1e30", "-1e30", "\x01\xff", std::string(100, '9')};
  for (const auto& delay : kDelays) {
    SCOPED_TRACE(delay);
    FaultSession session({"9600", delay});
    ASSERT_TRUE(session.go()) << session.screen->screen();
    EXPECT_EQ(0, session.quit()) << session.screen->screen();
    EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
  }
}

TEST(BadArgumentsTest, CompilerCommandIsGivenToTheShellAsWrittenWithTheNamesQuoted) {
  // The compiler command writes each argument it gets followed by "|", so args.txt shows the names
  // exactly as the shell passed them on.
  FaultSession session({"9600", "2", "printf '%s|' >args.txt"});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(harness::writeFile(session.path("prog.mvx"), "PRINT 1\n"));
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('l', "Hex or MVX file to load: ", "prog.mvx"));
  ASSERT_TRUE(session.screen->waitForText("Compile failed.")) << session.screen->screen();
  // value_or("(none)") makes a missing args.txt show up as a mismatch instead of as an empty
  // string.
  EXPECT_EQ("prog.mvx|mvexterm.tmpbytes|",
            harness::readFile(session.path("args.txt")).value_or("(none)"));
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
}

TEST(BadArgumentsTest, CompilerCommandOfControlBytesCannotBeExecuted) {
  // Control bytes as the compiler command must end in "Can't execute compiler." and a normal quit,
  // not in a crash.
  FaultSession session({"9600", "2", "\x01\xff"});
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(harness::writeFile(session.path("prog.mvx"), "PRINT 1\n"));
  ASSERT_TRUE(session.boardPrompt());
  ASSERT_TRUE(session.choose('l', "Hex or MVX file to load: ", "prog.mvx"));
  ASSERT_TRUE(session.screen->waitForText("Can't execute compiler.")) << session.screen->screen();
  EXPECT_EQ(0, session.quit()) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

TEST(BadArgumentsTest, UnknownOptionOrMissingValueGivesOneLineAndStatusTwo) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } kCases[] = {
      {{"--frob"}, "mvexterm: unknown option '--frob'"},
      {{"(board)", "9600", "--send"}, "mvexterm: option '--send' needs a value"},
      {{"--timeout=0", "(board)"},
       "mvexterm: '--timeout' needs a positive number of seconds, not '0'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    harness::BoardLine line;
    harness::SessionOptions options;
    options.columns = 132;  // the line is one row however long its words are
    options.argv = {MVEX_EXTERM_PATH};
    // The marker is replaced here, so the second and third cases carry a real port beside the bad
    // option.
    for (const auto& argument : withBoard(c.arguments, line.devicePath())) {
      options.argv.push_back(argument);
    }
    harness::ScreenSession session(options);
    // No key is typed: with these arguments the program is expected to end by itself.
    const int status = session.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(2, WEXITSTATUS(status));
    // An empty row 2 shows the message is a single line, and the missing "MORVEX TERMINAL" banner
    // shows the program stopped before its usual screen.
    EXPECT_EQ(c.line + ". Try 'mvexterm --help'.", session.row(1));
    EXPECT_EQ("", session.row(2)) << session.screen();
    EXPECT_EQ(std::string::npos, session.screen().find("MORVEX TERMINAL")) << session.screen();
  }
}

TEST(BadArgumentsTest, HelpAndVersionAnywhereShowTheirTextAndEndWithStatusZero) {
  const struct {
    std::vector<std::string> arguments;
    std::string firstRow;
  } kCases[] = {
      {{"--help"}, "Usage: mvexterm [OPTIONS] [PORT [BAUD [DELAY [COMPILER]]]]"},
      {{"COM1", "--help"}, "Usage: mvexterm [OPTIONS] [PORT [BAUD [DELAY [COMPILER]]]]"},
      {{"--version"}, "mvexterm " MVEX_PROJECT_VERSION},
      {{"-h"}, "Usage: mvexterm [OPTIONS] [PORT [BAUD [DELAY [COMPILER]]]]"},
      {{"COM1", "-V"}, "mvexterm " MVEX_PROJECT_VERSION},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.firstRow);
    harness::SessionOptions options;
    options.argv = {MVEX_EXTERM_PATH};
    options.rows = 64;  // the whole usage stays on the screen
    options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
    harness::ScreenSession session(options);
    const int status = session.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    // Only the first row is compared; "mvexterm " and MVEX_PROJECT_VERSION are adjacent string
    // literals and join into one at compile time.
    EXPECT_EQ(c.firstRow, session.row(1));
  }
}

}  // namespace
}  // namespace mvex::faults
