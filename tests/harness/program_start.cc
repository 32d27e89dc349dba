/*
 * Starts programs under test as session leaders, either on a new pseudo-terminal or with their
 * standard descriptors taken from files or given descriptors. startOnTerminal prepares argv, envp
 * and descriptors before fork, so the child only makes system calls. It then learns through a
 * close-on-exec pipe whether execve succeeded. startDetached reports set-up failures only through
 * exit codes 126 and 127. awaitChildExit bounds its wait and kills a child that outlives it.
 */
#include "tests/harness/program_start.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/harness/pty_io.h"

namespace mvex::harness {

namespace {

// The match includes "=", so setting TERM leaves TERMINAL alone. Every existing entry of the name
// goes first, so duplicates from the parent never survive. Example: with "TERM=vt100" present,
// setting xterm leaves only "TERM=xterm"; nullopt only removes.
void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::optional<std::string>& value) {
  const std::string prefix = name + "=";
  std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
  if (value) environment.push_back(prefix + *value);
}

// Everything the child needs, prepared before fork() so that the child only makes system calls.
struct ChildPlan {
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* workDir;
  int slave;
  int master;
  int stdoutFile;
  int errorPipe;
};

// The pointers point into `texts`, which must outlive the result unchanged; the trailing null ends
// the list as execve expects.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Sending errno lets the parent tell a child that failed from a program that started.
[[noreturn]] void failChild(int errorPipe) {
  const int error = errno;
  (void)!::write(errorPipe, &error, sizeof error);  // the parent sees end of file otherwise
  ::_exit(127);
}

// The signal mask and handlers inherited from the test process are reset first, so the program
// starts with default signal handling.
[[noreturn]] void runChild(const ChildPlan& plan) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) (void)sigaction(signal, &standard, nullptr);

  ::close(plan.master);
  // setsid leaves the child without a controlling terminal, which TIOCSCTTY needs before the slave
  // can become its own.
  if (::setsid() < 0 || ::ioctl(plan.slave, TIOCSCTTY, 0) < 0) failChild(plan.errorPipe);
  for (int target = 0; target <= 2; ++target) {
    if (::dup2(plan.slave, target) < 0) failChild(plan.errorPipe);
  }
  // Standard output is redirected only after the terminal was duplicated onto 0 to 2, so only
  // descriptor 1 changes.
  if (plan.stdoutFile >= 0 && ::dup2(plan.stdoutFile, 1) < 0) failChild(plan.errorPipe);
  if (::chdir(plan.workDir) < 0) failChild(plan.errorPipe);
  // Descriptors of the test process (a board line's master above all) must not live on in the
  // program, or closing them there would not be seen.
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  failChild(plan.errorPipe);
}

// Reads the child's report: end of file means the program runs, an errno value that it failed.
int childError(int readEnd) {
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(readEnd, &error, sizeof error);
    if (n < 0 && errno == EINTR) continue;
    // A read of zero bytes means the write end closed because execve succeeded, and is reported as
    // 0.
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

// The exit status is discarded: this is only called for a child whose failure is already known.
void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::vector<std::string> childEnvironment(const char* const* parent, const EnvChanges& changes) {
  std::vector<std::string> environment;
  // A null parent list gives an empty base environment.
  for (const char* const* entry = parent; entry != nullptr && *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  setVariable(environment, "TERM", "xterm");
  setVariable(environment, "LINES", std::nullopt);
  setVariable(environment, "COLUMNS", std::nullopt);
  for (const auto& [name, value] : changes) setVariable(environment, name, value);
  return environment;
}

StartedProgram startOnTerminal(const StartRequest& request) {
  StartedProgram result;
  if (request.argv.empty()) {
    result.error = EINVAL;
    return result;
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(request.rows);
  size.ws_col = static_cast<unsigned short>(request.columns);
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) < 0) {
    result.error = errno;
    return result;
  }
  result.master.reset(master);
  result.slave.reset(slave);
  // On failure a new, empty StartedProgram is returned, so `result`'s destructor closes both
  // terminal descriptors.
  if (!makeNonBlockingPrivate(master) || !makePrivate(slave)) {
    result.error = errno;
    return StartedProgram{-1, UniqueFd(), UniqueFd(), result.error};
  }
  UniqueFd stdoutFile;
  if (!request.stdoutPath.empty()) {
    stdoutFile.reset(
        ::open(request.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!stdoutFile.valid()) return StartedProgram{-1, UniqueFd(), UniqueFd(), errno};
  }
  int pipeEnds[2];
  // Close-on-exec closes the child's write end by itself when execve succeeds.
  if (::pipe2(pipeEnds, O_CLOEXEC) < 0) return StartedProgram{-1, UniqueFd(), UniqueFd(), errno};
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);

  const std::vector<char*> argv = pointersTo(request.argv);
  const std::vector<char*> envp = pointersTo(request.environment);
  const ChildPlan plan{
      argv, envp, request.workDir.c_str(), slave, master, stdoutFile.get(), writeEnd.get()};
  const pid_t pid = ::fork();
  if (pid < 0) return StartedProgram{-1, UniqueFd(), UniqueFd(), errno};
  if (pid == 0) runChild(plan);

  // The parent's own copy of the write end must close first, or the read below would never see end
  // of file.
  writeEnd.reset();
  const int error = childError(readEnd.get());
  if (error != 0) {
    reap(pid);
    return StartedProgram{-1, UniqueFd(), UniqueFd(), error};
  }
  result.pid = pid;
  return result;
}

pid_t startDetached(const DetachedRequest& request) {
  const std::vector<char*> argv = pointersTo(request.argv);
  const std::vector<char*> envp = pointersTo(request.environment);
  // A terminal named as input is opened for reading and writing so that it can serve as the new
  // session's controlling terminal.
  const int inputMode = request.inputPath == "/dev/null" ? O_RDONLY : O_RDWR;
  const pid_t pid = ::fork();
  // The parent returns here with the child's pid or -1; everything after runs only in the child.
  if (pid != 0) return pid;
  ::setsid();
  if (request.noCoreFile) {
    const rlimit noCore{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &noCore);
  }
  constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
  const int in = ::open(request.inputPath.c_str(), inputMode);
  const int out =
      request.outputFd >= 0 ? request.outputFd : ::open(request.outputPath.c_str(), kCreate, 0644);
  const int err =
      request.errorFd >= 0 ? request.errorFd : ::open(request.errorPath.c_str(), kCreate, 0644);
  if (in < 0 || out < 0 || err < 0 || ::chdir(request.workDir.c_str()) != 0) ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  // Closing the child's copy of the other end leaves the test's copies as the only writers, so the
  // gate ends only when the test closes it.
  if (request.gateFd >= 0) {
    ::close(request.gateOtherFd);
    char byte = 0;
    while (::read(request.gateFd, &byte, 1) != 0 && errno == EINTR) {
    }
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

int awaitChildExit(pid_t& pid, std::chrono::milliseconds timeout) {
  // A pidfd becomes readable when the child ends, so poll waits without a busy loop. When
  // pidfd_open fails, waitpid below looks just once, at once.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    (void)::poll(&entry, 1, static_cast<int>(timeout.count()));
    ::close(pidfd);
  }
  int status = 0;
  // A child still running at this point is killed with SIGKILL and reaped with a blocking wait, so
  // no zombie remains.
  const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
  if (!ended) return -1;
  // Example: a child ended by signal 9 gives 128 + 9 = 137; one that called exit(3) gives 3.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace mvex::harness
