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
#include "tests/harness/program_start.h"

extern char** environ;

namespace mvex::apptest {

HeadlessRun::HeadlessRun(const std::string& workDir, const std::vector<std::string>& arguments,
                         const RunSetup& setup)
    : workDir_(workDir) {
  harness::DetachedRequest request;
  request.argv = {harness::kExtermPath};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  // Lock files in the run's own folder: one left by a run ended with SIGKILL meets no later run.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("MVEXTERM_LOCK_DIR="))
      request.environment.emplace_back(*entry);
  }
  request.environment.push_back("MVEXTERM_LOCK_DIR=" + workDir);
  request.workDir = workDir;
  // A session of its own: the test's own terminal is never touched; a terminal named becomes
  // the run's controlling terminal.
  if (!setup.terminalPath.empty()) request.inputPath = setup.terminalPath;
  request.outputPath = workDir + "/stdout";
  request.outputFd = setup.outputFd;
  request.errorPath = workDir + "/stderr";
  request.errorFd = setup.errorFd;
  pid_ = harness::startDetached(request);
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
