// Fatal signals at any moment give the terminal back and leave no process behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "io/unique_fd.h"
#include "tests/faults/fault_support.h"
#include "tests/harness/file_text.h"
#include "tests/harness/test_support.h"

namespace mvex::faults {
namespace {

// A compiler that takes its time: the shell that runs it and its sleep must not outlive mvexterm.
const std::vector<std::string> kArguments = {"9600", "2", "sh -c 'sleep 30' x"};

// Compiler start is detected by a process named "sleep" appearing among the members of the shell's
// session.
bool sleepRuns(FaultSession& session) {
  return session.screen->waitFor([&] {
    const auto members = sessionMembers(session.screen->pid());
    return std::any_of(members.begin(), members.end(),
                       [](pid_t pid) { return processName(pid) == "sleep"; });
  });
}

/// A session under a job-control shell. A sanitizer build would report SIGSEGV itself and exit
/// with 1; the signal is to reach the program's own handler as in a plain build.
std::unique_ptr<FaultSession> startSession() {
  harness::SessionOptions options;
  const char* asan = ::getenv("ASAN_OPTIONS");
  // handle_segv=0 is appended to any options already given. The leading ':' only separates it from
  // them and is harmless when there are none.
  options.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":handle_segv=0"});
  // A login shell runs mvexterm as a foreground job and afterwards prints "ended N", which the
  // tests wait for.
  return std::make_unique<FaultSession>(kArguments, Starter::kLoginShell, options);
}

// A named state of a running mvexterm and the steps that bring a fresh session to it; reach
// returns false as soon as one step fails.
struct Moment {
  const char* name;
  std::function<bool(FaultSession&)> reach;
};

// Later tests pick entries by index: [0] to [3] are the board moments, and [4] is the compiler.
const Moment kMoments[] = {
    {"idle", [](FaultSession& s) { return s.boardPrompt(); }},
    {"menu",
     [](FaultSession& s) { return s.boardPrompt() && s.openMenu("[[[ Load Dump Quit ]]] "); }},
    {"upload",
     [](FaultSession& s) {
       std::string hex = "0000: 01 02 03\n";
       // The 300 extra lines make the upload still be under way when the signal comes.
       for (int i = 0; i < 300; ++i) hex += "0010: 0A 0B 0C 0D\n";
       return harness::writeFile(s.path("big.hex"), hex) && s.boardPrompt() &&
              s.choose('l', "Hex or MVX file to load: ", "big.hex") && s.board.waitReceived(5);
     }},
    {"dump",
     [](FaultSession& s) {
       // The request reached the board but no reply follows, so mvexterm is left waiting for the
       // listing.
       return s.boardPrompt() && s.choose('d', "File to write hex bytes: ", "out.hex") &&
              s.board.waitReceivedText("Y");
     }},
    {"compiler",
     [](FaultSession& s) {
       // Loading an .mvx file runs the compiler from kArguments. The moment is reached once its
       // sleep runs.
       return harness::writeFile(s.path("prog.mvx"), "PRINT 1\n") && s.boardPrompt() &&
              s.choose('l', "Hex or MVX file to load: ", "prog.mvx") && sleepRuns(s);
     }},
};

TEST(FatalSignalTest, EndsMvextermGivingTheTerminalBackAndLeavingNoProcessAtAnyMoment) {
  const int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGSEGV};
  for (const Moment& moment : kMoments) {
    for (const int signal : kSignals) {
      SCOPED_TRACE(std::string(moment.name) + ", signal " + std::to_string(signal));
      // Each pair of moment and signal gets a fresh session, so one pair's ending cannot affect
      // the next.
      const auto owner = startSession();
      FaultSession& session = *owner;
      ASSERT_TRUE(session.go()) << session.screen->screen();
      ASSERT_TRUE(moment.reach(session)) << session.screen->screen();
      const pid_t extern_ = session.externPid();
      ASSERT_GT(extern_, 0);
      // Everything mvexterm started runs in the shell's session; the shell itself stays.
      std::vector<pid_t> started = sessionMembers(session.screen->pid());
      std::erase(started, session.screen->pid());
      ASSERT_EQ(0, ::kill(extern_, signal));
      // The shell reports a job ended by signal N as status 128 + N; for SIGTERM, 15, that is
      // "ended 143".
      const bool ended = session.screen->waitForText("ended " + std::to_string(128 + signal));
      EXPECT_TRUE(ended) << session.screen->screen();
      // Without the end line, the later checks would only repeat this failure.
      if (!ended) continue;
      EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
      // Every process started gets one shared 5 s deadline to end.
      const auto left = survivors(started, seconds(5));
      EXPECT_TRUE(left.empty()) << left.size() << " process(es) left, the first "
                                << processName(left.empty() ? 0 : left[0]);
    }
  }
}

/// Whether another program could lock the port now, as mvexterm locks it while open.
bool portLockFree(const std::string& device) {
  // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the port from becoming
  // the test's controlling terminal. LOCK_NB makes flock fail at once when mvexterm holds the
  // lock. The test's own lock goes away when fd closes on return.
  const UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

TEST(FatalSignalTest, ASignalAtTheTerminalEndsAsQuitDoesAndSaysInterrupted) {
  const struct {
    const char* name;
    int signal;
    const char* typed;  ///< the key that raises it at the terminal; none: sent with kill
  } kSignals[] = {
      {"Ctrl+C", SIGINT, "\x03"},
      {"Ctrl+\\", SIGQUIT, "\x1c"},
      {"SIGTERM", SIGTERM, nullptr},
  };
  // The compiler moment is left out here; Ctrl+C at that moment ends only the compiler, as a later
  // test checks.
  for (const Moment& moment : {kMoments[0], kMoments[1], kMoments[2], kMoments[3]}) {
    for (const auto& sent : kSignals) {
      SCOPED_TRACE(std::string(moment.name) + ", " + sent.name);
      // Under the login shell, a key typed at the terminal raises its signal in the foreground
      // job.
      FaultSession session({"9600", "2"}, Starter::kLoginShell);
      ASSERT_TRUE(session.board.ok() && session.screen->started());
      // The board line's settings before mvexterm changes them, compared again at the end.
      const termios lineFound = session.board.lineSettings();
      ASSERT_TRUE(session.go()) << session.screen->screen();
      ASSERT_TRUE(moment.reach(session)) << session.screen->screen();
      const std::string temporary = session.path("mvexterm.tmpbytes");
      // A file under this name is planted before the signal, and it must be gone after mvexterm
      // ended.
      ASSERT_TRUE(harness::writeFile(temporary, "0000: 01\n"));
      // While mvexterm runs, it holds the port's lock.
      ASSERT_FALSE(portLockFree(session.board.devicePath()));

      // SIGTERM has no key, so it is sent with kill.
      if (sent.typed != nullptr) {
        session.screen->type(sent.typed);
      } else {
        ASSERT_EQ(0, ::kill(session.externPid(), sent.signal));
      }

      ASSERT_TRUE(session.screen->waitForText("ended " + std::to_string(128 + sent.signal)))
          << session.screen->screen();
      EXPECT_TRUE(session.screen->waitForText("Interrupted.")) << session.screen->screen();
      bool ownLine = false;
      // "Interrupted." has to fill a whole row of the 24, not trail other text.
      for (int row = 1; row <= 24; ++row)
        ownLine = ownLine || session.screen->row(row) == "Interrupted.";
      EXPECT_TRUE(ownLine) << session.screen->screen();
      EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
      EXPECT_TRUE(sameSettings(lineFound, session.board.lineSettings()))
          << "line before: " << settingsText(lineFound)
          << "\nline after:  " << settingsText(session.board.lineSettings());
      EXPECT_TRUE(portLockFree(session.board.devicePath()));
      EXPECT_FALSE(harness::readFile(temporary).has_value()) << "the temporary file is left";
    }
  }
}

TEST(FatalSignalTest, ASecondSignalEndsAtOnceWhenTheFirstCannotEndTheWait) {
  // A compiler (the shell that runs it included) that ignores SIGTERM: the first one, passed on
  // to it, cannot end the wait for it.
  FaultSession session({"9600", "2", "trap '' TERM; sleep 30; true"}, Starter::kLoginShell);
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(kMoments[4].reach(session)) << session.screen->screen();
  const pid_t extern_ = session.externPid();
  ASSERT_GT(extern_, 0);
  // The compiler's processes are the session's members other than the shell and mvexterm; they
  // ignore SIGTERM, so the test kills them itself at the end.
  std::vector<pid_t> compiler = sessionMembers(session.screen->pid());
  std::erase(compiler, session.screen->pid());
  std::erase(compiler, extern_);

  ASSERT_EQ(0, ::kill(extern_, SIGTERM));
  // After 300 ms the first SIGTERM has still not ended mvexterm.
  session.screen->pump(milliseconds(300));
  EXPECT_FALSE(harness::processGone(extern_)) << session.screen->screen();
  ASSERT_EQ(0, ::kill(extern_, SIGTERM));

  // 143 = 128 + 15, the second SIGTERM.
  EXPECT_TRUE(session.screen->waitForText("ended 143")) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
  // SIGKILL cannot be trapped, so this removes the compiler's processes.
  for (const pid_t pid : compiler) (void)::kill(pid, SIGKILL);
}

TEST(FatalSignalTest, CtrlCWhileTheCompilerRunsEndsOnlyTheCompiler) {
  FaultSession session(kArguments, Starter::kLoginShell);
  ASSERT_TRUE(session.go()) << session.screen->screen();
  ASSERT_TRUE(kMoments[4].reach(session)) << session.screen->screen();
  std::vector<pid_t> compiler = sessionMembers(session.screen->pid());
  std::erase(compiler, session.screen->pid());
  std::erase(compiler, session.externPid());
  ASSERT_FALSE(compiler.empty());
  // Ctrl+C while the compiler runs: mvexterm reports the failed compile and keeps running, its
  // menu still opens, and quit ends it with status 0.
  session.screen->type("\x03");
  ASSERT_TRUE(session.screen->waitForText("Compile failed.")) << session.screen->screen();
  EXPECT_TRUE(survivors(compiler, seconds(5)).empty());
  EXPECT_TRUE(session.openMenu("[[[ Load Dump Quit ]]] ")) << session.screen->screen();
  session.screen->type("q");
  ASSERT_TRUE(session.screen->waitForText("ended 0")) << session.screen->screen();
  EXPECT_TRUE(session.settingsGivenBack()) << session.settingsReport();
}

}  // namespace
}  // namespace mvex::faults
