#ifndef MVEX_TESTS_FAULTS_LOCK_RUNS_H_
#define MVEX_TESTS_FAULTS_LOCK_RUNS_H_

// Scripted mvexterm runs for the lock tests: a lock folder of the test's choosing, as a normal
// user when the suite runs as root, held back until released so that two start at once.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "io/unique_fd.h"

namespace mvex::faults {

/// A pipe whose closing releases every run started on it at the same moment.
class StartGate {
 public:
  StartGate();
  /// The end a run waits on.
  int waitEnd() const { return read_.get(); }
  /// The end the test closes; runs close their copy.
  int openEnd() const { return write_.get(); }
  /// Releases every run waiting on the gate.
  void open() {
    write_.reset();
    read_.reset();
  }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

/// How a LockRun starts.
struct LockRunSetup {
  std::vector<std::string> arguments;  ///< after the program's name
  std::string lockDir;                 ///< MVEXTERM_LOCK_DIR
  std::string outputDir;               ///< where TAG.out and TAG.err are written
  std::string tag = "run";
  bool asNormalUser = true;   ///< as nobody (setpriv) when the test runs as root
  StartGate* gate = nullptr;  ///< held back until the gate opens
};

/// Whether runs as a normal user go through setpriv (the test runs as root).
bool switchesUser();

/// mvexterm without a terminal: standard input /dev/null, no core file, ASan told to leave
/// the fatal signals to the program.
class LockRun {
 public:
  explicit LockRun(const LockRunSetup& setup);
  ~LockRun();
  LockRun(const LockRun&) = delete;
  LockRun& operator=(const LockRun&) = delete;

  pid_t pid() const { return pid_; }
  /// Waits for the end; the exit status, 128 + the signal when a signal ended it, -1 when it
  /// did not end within `timeout` (it is then killed).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// Whether it has ended (not reaped: wait() gives the status).
  bool ended() const;
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  std::string errPath_;
  int status_ = -1;
};

/// A pseudo-terminal whose follower (the device mvexterm opens) any user may open; the test
/// holds only the master, so no process holds the device.
struct OpenPty {
  UniqueFd master;
  std::string device;
  bool ok() const { return master.valid() && !device.empty(); }
};
OpenPty openSharedPty();

/// A folder under /tmp with `mode`, removed with its contents at the end.
class LockFolder {
 public:
  explicit LockFolder(mode_t mode);
  ~LockFolder();
  LockFolder(const LockFolder&) = delete;
  LockFolder& operator=(const LockFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void setMode(mode_t mode) const;

 private:
  std::string path_;
};

}  // namespace mvex::faults

#endif  // MVEX_TESTS_FAULTS_LOCK_RUNS_H_
