#include "tests/harness/program_start.h"
#include "tests/app/script_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include "tests/harness/file_text.h"
#include "tests/harness/paths.h"

extern char** environ;

namespace mvex::apptest {

namespace {

std::vector<char*> argumentVector(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

HeadlessRun::HeadlessRun(const std::string& workDir, const std::vector<std::string>& arguments,
                         const RunSetup& setup)
    : workDir_(workDir) {
  std::vector<std::string> words{harness::kExtermPath};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = argumentVector(words);
  const std::string out = workDir + "/stdout";
  const std::string err = workDir + "/stderr";
  // Lock files in the run's own folder: one left by a run ended with SIGKILL meets no later run.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("MVEXTERM_LOCK_DIR="))
      environment.emplace_back(*entry);
  }
  environment.push_back("MVEXTERM_LOCK_DIR=" + workDir);
  std::vector<char*> envp = argumentVector(environment);
  pid_ = ::fork();
  if (pid_ == 0) {
    // A session of its own: the test's own terminal is never touched; the first terminal
    // opened below becomes the run's controlling terminal.
    ::setsid();
    const int in = setup.terminalPath.empty() ? ::open("/dev/null", O_RDONLY)
                                              : ::open(setup.terminalPath.c_str(), O_RDWR);
    const int o = setup.outputFd >= 0 ? setup.outputFd
                                      : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = setup.errorFd >= 0 ? setup.errorFd
                                     : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

HeadlessRun::~HeadlessRun() { (void)wait(std::chrono::seconds(1)); }

int HeadlessRun::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return status_;
  return status_ = harness::awaitChildExit(pid_, timeout);
}

bool HeadlessRun::endsWithin(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return true;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd < 0) return false;
  pollfd entry{pidfd, POLLIN, 0};
  const bool ended = ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
  ::close(pidfd);
  return ended;
}

std::string HeadlessRun::output() const {
  return harness::readFile(workDir_ + "/stdout").value_or("");
}

std::string HeadlessRun::errors() const {
  return harness::readFile(workDir_ + "/stderr").value_or("");
}

}  // namespace mvex::apptest
