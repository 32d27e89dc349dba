/*
 * Starts mvexterm as a detached child for the lock tests. LockRun builds the command line (through
 * setpriv as nobody when the suite runs as root), an environment naming the chosen lock folder and
 * telling the sanitizer to leave fatal signals alone, output files named by the tag, and, when a
 * StartGate is given, the pipe ends the child is held back on until the test opens the gate. A
 * normal-user run uses the build's own binary when nobody may execute it, else a copy under /tmp
 * made once per test process. openSharedPty and LockFolder supply a device and a folder that any
 * user may reach.
 */
#include "tests/faults/lock_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "tests/harness/file_text.h"
#include "tests/harness/paths.h"
#include "tests/harness/program_start.h"

extern char** environ;

namespace mvex::faults {
namespace {

// Copies the test's environment without any lock-folder entry, then names `lockDir`. An existing
// ASAN_OPTIONS value is kept (13 is the length of "ASAN_OPTIONS=") and the handle_ options follow
// a colon, so "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0:…".
std::vector<std::string> runEnvironment(const std::string& lockDir) {
  std::vector<std::string> environment;
  std::string asan;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("MVEXTERM_LOCK_DIR=")) continue;
    if (text.starts_with("ASAN_OPTIONS=")) {
      asan = std::string(text.substr(13)) + ":";
      continue;
    }
    environment.emplace_back(text);
  }
  environment.push_back("MVEXTERM_LOCK_DIR=" + lockDir);
  // A sanitizer build would report these faults itself: they are the program's to handle.
  environment.push_back("ASAN_OPTIONS=" + asan +
                        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0");
  return environment;
}

// Whether the user nobody may run `path` (every folder on the way searchable, the file
// executable by others).
bool othersMayRun(const std::string& path) {
  // The check runs in a forked child so that dropping to 65534 leaves the test's own ids alone.
  // The group is set before the user, since after setuid the gid can no longer change. A failed
  // fork counts as not runnable.
  const pid_t child = ::fork();
  if (child == 0) {
    const bool may =
        ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::access(path.c_str(), X_OK) == 0;
    ::_exit(may ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A copy of the program in a folder every user may enter, for a build under a private home.
class SharedCopy {
 public:
  // On any failure path_ stays empty, and programForNormalUser then falls back to the build's
  // path.
  explicit SharedCopy(const std::string& program) {
    std::string folder = "/tmp/mvex-program-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr || ::chmod(folder.c_str(), 0755) != 0) return;
    folder_ = folder;
    std::error_code error;
    std::filesystem::copy_file(program, folder + "/mvexterm", error);
    if (!error && ::chmod((folder + "/mvexterm").c_str(), 0755) == 0) path_ = folder + "/mvexterm";
  }
  // folder_ is set only after mkdtemp and chmod succeed, so an empty folder_ means there is
  // nothing to remove.
  ~SharedCopy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// The program a normal user runs: the build's own when that user may reach it, else a copy.
const std::string& programForNormalUser() {
  static const std::string own = harness::kExtermPath;
  // The statics make the check and the copy happen once per test process, and the copy lives until
  // the process exits.
  if (static const bool reachable = othersMayRun(own); reachable) return own;
  static const SharedCopy copy(own);
  return copy.path().empty() ? own : copy.path();
}

}  // namespace

// O_CLOEXEC keeps the ends out of unrelated children. If pipe2 fails, both ends stay invalid.
StartGate::StartGate() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) == 0) {
    read_.reset(ends[0]);
    write_.reset(ends[1]);
  }
}

bool switchesUser() { return ::geteuid() == 0; }

LockRun::LockRun(const LockRunSetup& setup) : errPath_(setup.outputDir + "/" + setup.tag + ".err") {
  harness::DetachedRequest request;
  // setpriv is used only when the suite runs as root; otherwise the run has the test's own user.
  const bool normalUser = setup.asNormalUser && switchesUser();
  if (normalUser) {
    request.argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    "--"};
  }
  request.argv.push_back(normalUser ? programForNormalUser() : std::string(harness::kExtermPath));
  request.argv.insert(request.argv.end(), setup.arguments.begin(), setup.arguments.end());
  request.environment = runEnvironment(setup.lockDir);
  request.workDir = "/tmp";  // a folder every user may stand in: the test's own may be private
  request.outputPath = setup.outputDir + "/" + setup.tag + ".out";
  request.errorPath = errPath_;
  request.noCoreFile = true;
  if (setup.gate != nullptr) {
    request.gateFd = setup.gate->waitEnd();
    request.gateOtherFd = setup.gate->openEnd();
  }
  // pid_ stays at or below zero when the start failed. wait() and ended() then treat the run as
  // already over.
  pid_ = harness::startDetached(request);
}

// Kills any run still going and reaps it, so no child outlives the test.
LockRun::~LockRun() {
  if (pid_ > 0) (void)::kill(pid_, SIGKILL);
  (void)wait(std::chrono::seconds(5));
}

int LockRun::wait(std::chrono::milliseconds timeout) {
  // With no child started, the stored status (-1 by default) is returned.
  if (pid_ <= 0) return status_;
  return status_ = harness::awaitChildExit(pid_, timeout);
}

bool LockRun::ended() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so a later wait() still gets its status. WNOHANG returns at
  // once with si_pid 0 while the child runs, hence the pid comparison.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

std::string LockRun::errors() const { return harness::readFile(errPath_).value_or(""); }

OpenPty openSharedPty() {
  OpenPty pty;
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  // Any failure returns an empty OpenPty, whose ok() is then false.
  if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return pty;
  const char* name = ::ptsname(master.get());
  // Mode 0666 lets a run as nobody open the follower.
  if (name == nullptr || ::chmod(name, 0666) != 0) return pty;
  const int flags = ::fcntl(master.get(), F_GETFL);
  (void)::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
  pty.device = name;
  pty.master = std::move(master);
  return pty;
}

LockFolder::LockFolder(mode_t mode) {
  std::string pattern = "/tmp/mvex-locks-XXXXXX";
  // If mkdtemp fails, path_ stays empty and the destructor does nothing.
  if (::mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  setMode(mode);
}

LockFolder::~LockFolder() {
  if (path_.empty()) return;
  // Mode 0755 is restored first, so that remove_all can delete entries even after a test left the
  // folder at 0555.
  setMode(0755);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void LockFolder::setMode(mode_t mode) const { (void)::chmod(path_.c_str(), mode); }

}  // namespace mvex::faults
