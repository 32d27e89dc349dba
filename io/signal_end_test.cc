// Raising a signal with its default action, in a child process for each case.

#include "io/signal_end.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace mvex {
namespace {

// Exit codes of the child: what it found after raiseWithDefaultAction returned.
constexpr int kHandlerRan = 20;
constexpr int kReturnedAsBefore = 21;
constexpr int kActionChanged = 22;
constexpr int kMaskChanged = 23;

volatile sig_atomic_t gHandled = 0;

void onSignal(int) { gHandled = 1; }

// The child: `signal` gets a handler of its own and is blocked, then raised with its default
// action. Exits with what it found if the call returns.
[[noreturn]] void runChild(int signal) {
  (void)::setpgid(0, 0);  // a group with its parent outside: a stop really stops it
  ::alarm(10);            // a child that is never continued ends anyway
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  (void)::sigaction(signal, &action, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, signal);
  (void)::sigprocmask(SIG_BLOCK, &blocked, nullptr);
  raiseWithDefaultAction(signal);
  if (gHandled != 0) ::_exit(kHandlerRan);
  struct sigaction after {};
  (void)::sigaction(signal, nullptr, &after);
  if (after.sa_handler != onSignal || (after.sa_flags & SA_RESTART) == 0) ::_exit(kActionChanged);
  sigset_t mask;
  (void)::sigprocmask(SIG_SETMASK, nullptr, &mask);
  if (sigismember(&mask, signal) != 1) ::_exit(kMaskChanged);
  ::_exit(kReturnedAsBefore);
}

std::string waitText(int status) {
  if (WIFSTOPPED(status)) return "stopped by " + std::to_string(WSTOPSIG(status));
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by " + std::to_string(WTERMSIG(status));
  return "?";
}

// Waits for the child's next change (a stop or its end), at most 10 seconds.
std::string nextChange(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WUNTRACED | WNOHANG);
    if (done == child) return waitText(status);
    if (done < 0) return "lost";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  (void)::kill(child, SIGKILL);
  (void)::waitpid(child, nullptr, 0);
  return "still running";
}

TEST(SignalEndTest, EndsAsTheDefaultActionDoesDespiteAHandlerAndABlock) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) runChild(signal);
    EXPECT_EQ("ended by " + std::to_string(signal), nextChange(child));
  }
}

TEST(SignalEndTest, AStopReturnsOnceContinuedWithTheHandlerAndTheMaskAsBefore) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) runChild(SIGTSTP);
  EXPECT_EQ("stopped by " + std::to_string(SIGTSTP), nextChange(child));
  ASSERT_EQ(0, ::kill(child, SIGCONT));
  EXPECT_EQ("exited " + std::to_string(kReturnedAsBefore), nextChange(child));
}

TEST(SignalEndTest, ASignalIgnoredByDefaultReturnsAtOnceWithTheHandlerAsBefore) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) runChild(SIGWINCH);
  EXPECT_EQ("exited " + std::to_string(kReturnedAsBefore), nextChange(child));
}

}  // namespace
}  // namespace mvex
