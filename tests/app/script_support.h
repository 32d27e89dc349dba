#ifndef MVEX_TESTS_APP_SCRIPT_SUPPORT_H_
#define MVEX_TESTS_APP_SCRIPT_SUPPORT_H_

// Scripted sessions as a test rig runs them: mvexterm without a terminal, standard input from
// /dev/null, standard output and standard error in files; the simulated board as a process.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "io/unique_fd.h"

namespace mvex::apptest {

/// Where a HeadlessRun's standard descriptors lead, when not to the defaults.
struct RunSetup {
  /// Standard output on this descriptor (a pipe's write end, say) instead of the file
  /// "stdout"; -1: the file.
  int outputFd = -1;
  /// Standard error on this descriptor instead of the file "stderr"; -1: the file.
  int errorFd = -1;
  /// A terminal (a pseudo-terminal's follower) that becomes the run's controlling terminal and
  /// standard input, with the run's group in its foreground; empty: no terminal, /dev/null.
  std::string terminalPath;
};

/// mvexterm started in `workDir` with `arguments`, standard input from /dev/null and its
/// standard output and error in the files "stdout" and "stderr" of `workDir`.
class HeadlessRun {
 public:
  HeadlessRun(const std::string& workDir, const std::vector<std::string>& arguments,
              const RunSetup& setup = {});
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  pid_t pid() const { return pid_; }
  /// Waits for the end; the exit status, 128 + the signal when a signal ended it, -1 when it
  /// did not end within `timeout` (it is then killed).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  /// True when it ended within `timeout` (it is not reaped: wait() gives the status).
  bool endsWithin(std::chrono::milliseconds timeout);
  /// What it wrote to standard output and standard error so far.
  std::string output() const;
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  std::string workDir_;
  int status_ = -1;
};

}  // namespace mvex::apptest

#endif  // MVEX_TESTS_APP_SCRIPT_SUPPORT_H_
