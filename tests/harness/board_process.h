#ifndef MVEX_TESTS_HARNESS_BOARD_PROCESS_H_
#define MVEX_TESTS_HARNESS_BOARD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "io/unique_fd.h"

namespace mvex::harness {

/// The simulated board `program` as a process of its own, with `options`; the first line it
/// prints is the path of its line. Ended with SIGTERM and reaped when destroyed.
class BoardProcess {
 public:
  explicit BoardProcess(const std::string& program, const std::vector<std::string>& options = {});
  ~BoardProcess();
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  /// The line's path; empty when the board did not start within 10 seconds.
  const std::string& path() const { return path_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  UniqueFd out_;
  std::string path_;
};

}  // namespace mvex::harness

#endif  // MVEX_TESTS_HARNESS_BOARD_PROCESS_H_
