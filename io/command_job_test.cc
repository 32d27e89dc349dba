// Job control of a command run from a terminal: the test plays the user's shell in a session
// of its own on a real pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/command.h"
#include "io/command_test_run.h"
#include "io/scratch_dir.h"

namespace mvex {
namespace {

class QuietHandover : public TerminalHandover {
 public:
  void suspend() override {}
  void resume() override {}
};

std::string waitText(int status) {
  if (WIFSTOPPED(status)) return "stopped";
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "?";
}

// The program: waits until its group has the terminal, runs `line`, and exits with
// 10 * kind + code of the result.
[[noreturn]] void runProgram(const std::string& line) {
  while (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) ::usleep(1000);
  QuietHandover terminal;
  const CommandResult result = runToEnd(line, terminal);
  ::_exit(10 * static_cast<int>(result.kind) + result.code);
}

// The shell: a session on the pseudo-terminal `slavePath`, the program as its foreground job.
// Writes what it saw to `report`: how the job first changed, who had the terminal then and
// whether `marker` existed, then how the job ended after `fg`.
[[noreturn]] void runShell(const std::string& slavePath, const std::string& line,
                           const std::string& marker, int report) {
  (void)::setsid();
  ::alarm(10);  // a job that never comes back ends the shell, and the test fails
  const int tty = ::open(slavePath.c_str(), O_RDWR);
  if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(90);
  (void)::dup2(tty, STDIN_FILENO);
  (void)::signal(SIGTTOU, SIG_IGN);
  termios original{};
  (void)::tcgetattr(STDIN_FILENO, &original);
  const pid_t program = ::fork();
  if (program == 0) {
    (void)::signal(SIGTTOU, SIG_DFL);
    (void)::setpgid(0, 0);
    runProgram(line);
  }
  (void)::setpgid(program, program);
  (void)::tcsetpgrp(STDIN_FILENO, program);
  int status = 0;
  (void)::waitpid(program, &status, WUNTRACED);
  termios afterStop{};
  (void)::tcgetattr(STDIN_FILENO, &afterStop);
  std::string text = waitText(status);
  if (WIFSTOPPED(status)) {
    text += ::tcgetpgrp(STDIN_FILENO) == program ? ", program has the terminal" : ", other";
    text += afterStop.c_lflag == original.c_lflag ? ", settings as before" : ", settings changed";
  }
  text += std::filesystem::exists(marker) ? ", done" : ", not done";
  if (WIFSTOPPED(status)) {
    (void)::tcsetpgrp(STDIN_FILENO, program);  // fg
    (void)::kill(-program, SIGCONT);
    (void)::waitpid(program, &status, WUNTRACED);
    text += "; " + waitText(status);
    text += std::filesystem::exists(marker) ? ", done" : ", not done";
  }
  (void)!::write(report, text.data(), text.size());
  ::_exit(0);
}

std::string runAsShell(const std::string& line, const std::string& marker) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  const std::string slavePath = ::ptsname(master);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::close(pipeFds[0]);
    runShell(slavePath, line, marker, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  ::close(pipeFds[0]);
  int status = 0;
  (void)::waitpid(shell, &status, 0);
  ::close(master);
  return text;
}

TEST(CommandJobTest, StoppingTheCommandStopsTheWholeJobAndFgFinishesIt) {
  ScratchDir dir;
  const std::string marker = dir.file("done");
  // The command changes the terminal's settings before it stops, as an editor would.
  const std::string line = "stty -echo; kill -TSTP $$; stty echo; printf x > " + shellQuote(marker);
  EXPECT_EQ("stopped, program has the terminal, settings as before, not done; exited 10, done",
            runAsShell(line, marker));
}

TEST(CommandJobTest, ACommandEndedByASignalAsForegroundJobIsReportedSo) {
  ScratchDir dir;
  const std::string marker = dir.file("done");
  EXPECT_EQ("exited 22, not done",
            runAsShell("kill -INT $$; printf x > " + shellQuote(marker), marker));
}

}  // namespace
}  // namespace mvex
