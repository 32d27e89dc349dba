/*
 * Checks that a command line run through RunningCommand, driven to its end by runToEnd, reports
 * how it ended. It also checks that the terminal is handed over only while the command runs, that
 * the command gets the default actions of signals this process ignores, and that a line that
 * cannot be passed whole runs nothing. ShellQuote must carry every byte of a word unchanged.
 * RecordingHandover stands in for the terminal and logs each handover.
 */
#include "io/command.h"
#include "io/command_test_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

using std::string_literals::operator""s;

// Records each handover, and whether `marker` existed at that moment.
class RecordingHandover : public TerminalHandover {
 public:
  // An empty marker, the default, logs plain "suspend" and "resume"; a named marker adds " before"
  // or " after" by whether that file exists at the call.
  explicit RecordingHandover(std::string marker = "") : marker_(std::move(marker)) {}
  void suspend() override { record("suspend"); }
  void resume() override { record("resume"); }
  const std::vector<std::string>& events() const { return events_; }

 private:
  void record(const std::string& event) {
    const bool present = !marker_.empty() && std::filesystem::exists(marker_);
    events_.push_back(marker_.empty() ? event : event + (present ? " after" : " before"));
  }

  std::string marker_;
  std::vector<std::string> events_;
};

// The log every command that runs is expected to leave: one suspend, then one resume.
const std::vector<std::string> kSuspendThenResume = {"suspend", "resume"};

TEST(RunCommandTest, ResultTellsHowTheCommandEnded) {
  ScratchDir dir;
  // A script without execute permission: the shell finds it but cannot run it, which POSIX shells
  // report as status 126.
  const std::string notExecutable = dir.file("compiler");
  ASSERT_TRUE(writeWholeFile(notExecutable, "#!/bin/sh\nexit 0\n"));
  ASSERT_EQ(0, ::chmod(notExecutable.c_str(), 0644));
  using Kind = CommandResult::Kind;
  // Both 126 and 127 are tried as the shell's own report and as a plain exit. 126 is expected as
  // an ordinary exit either way, while 127 is expected as kNotRun even when the line chose it.
  // Signals give kSignalled with the signal number as code.
  const struct {
    std::string line;
    CommandResult result;
  } kCases[] = {
      {"true", {Kind::kExited, 0}},
      {"exit 3", {Kind::kExited, 3}},
      {"exit 255", {Kind::kExited, 255}},
      {"exit 126", {Kind::kExited, 126}},
      {shellQuote(notExecutable) + " 2>/dev/null", {Kind::kExited, 126}},
      {"mvex-no-such-command-q7 2>/dev/null", {Kind::kNotRun, 0}},
      {"exit 127", {Kind::kNotRun, 0}},
      {"kill -9 $$", {Kind::kSignalled, 9}},
      {"kill -INT $$", {Kind::kSignalled, SIGINT}},
      {"kill -TERM $$", {Kind::kSignalled, SIGTERM}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    RecordingHandover terminal;
    const CommandResult result = runToEnd(c.line, terminal);
    EXPECT_EQ(static_cast<int>(c.result.kind), static_cast<int>(result.kind));
    EXPECT_EQ(c.result.code, result.code);
    EXPECT_EQ(kSuspendThenResume, terminal.events());
  }
}

// The command itself creates the marker, so suspend must find it absent and resume find it
// present; a handover on the wrong side of the command would log the other word.
TEST(RunCommandTest, TerminalIsHandedOverExactlyWhileTheCommandRuns) {
  ScratchDir dir;
  const std::string marker = dir.file("ran");
  RecordingHandover terminal(marker);
  EXPECT_EQ((CommandResult{CommandResult::Kind::kExited, 0}),
            runToEnd("printf x > " + shellQuote(marker), terminal));
  const std::vector<std::string> expected = {"suspend before", "resume after"};
  EXPECT_EQ(expected, terminal.events());
}

// An ignored disposition carries over into a started program, so each signal is set ignored here,
// and the shell must still die of the kill it sends itself.
TEST(RunCommandTest, CommandGetsTheUsualActionsOfSignalsThisProcessIgnores) {
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(signal);
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, ::sigaction(signal, &ignore, &saved));
    RecordingHandover terminal;
    // A shell started with the signal ignored could not even trap it: it would live on to 0.
    const CommandResult result =
        runToEnd("kill -" + std::to_string(signal) + " $$; exit 0", terminal);
    (void)::sigaction(signal, &saved, nullptr);
    EXPECT_EQ(CommandResult::Kind::kSignalled, result.kind);
    EXPECT_EQ(signal, result.code);
  }
}

// The second line holds a NUL byte; cut at that byte it would still write the marker, so the
// marker's absence shows nothing ran.
TEST(RunCommandTest, LineThatCannotRunAsGivenRunsNothingAndLeavesTheTerminalAlone) {
  ScratchDir dir;
  const std::string marker = dir.file("ran");
  const std::string kLines[] = {"", "printf x > " + shellQuote(marker) + "\0; exit 5"s};
  for (const auto& line : kLines) {
    SCOPED_TRACE(line);
    RecordingHandover terminal;
    EXPECT_EQ(CommandResult{}, runToEnd(line, terminal));
    EXPECT_TRUE(terminal.events().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ShellQuoteTest, EveryByteOfAWordReachesTheCommandUnchanged) {
  const std::string kWords[] = {
      "plain.mvx",
      "",
      "two  words",
      "it's",
      "''",
      "; & $HOME $(id) ' \" ` \\ | < > * ? [a] ~ # !",
      "line\nbreak\ttab",
      "\x01\x7F\x80\xFF",
      "-n",
  };
  ScratchDir dir;
  const std::string out = dir.file("out");
  for (const auto& word : kWords) {
    SCOPED_TRACE(word);
    RecordingHandover terminal;
    ASSERT_EQ((CommandResult{CommandResult::Kind::kExited, 0}),
              runToEnd("printf %s " + shellQuote(word) + " > " + shellQuote(out), terminal));
    EXPECT_EQ(word, readWholeFile(out));
  }
}

// A quote inside the word closes the quoting, adds an escaped quote and reopens it, so "it's"
// becomes 'it'\''s'; $ and a backslash stay literal inside single quotes.
TEST(ShellQuoteTest, WritesSingleQuotesAndEscapesOnlyTheQuote) {
  EXPECT_EQ("'a b'", shellQuote("a b"));
  EXPECT_EQ("''", shellQuote(""));
  EXPECT_EQ("'it'\\''s'", shellQuote("it's"));
  EXPECT_EQ("'$x\\'", shellQuote("$x\\"));
}

}  // namespace
}  // namespace mvex
