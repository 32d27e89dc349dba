#ifndef MVEX_APP_LOAD_PROGRESS_H_
#define MVEX_APP_LOAD_PROGRESS_H_

#include <cstdint>
#include <string>

#include "app/user_terminal.h"
#include "io/event_wait.h"

namespace mvex {

/// The one-line progress of a long Load: a bar, the bytes of the file sent so far, the rate and
/// the time left, e.g. "Load [#####               ] 14080 of 56325 bytes, 960 bytes/s, 44 s
/// left". Nothing before a second has passed, when the rate cannot be told yet.
std::string loadProgressText(int64_t done, int64_t total, Clock::duration elapsed);

/// Shows the progress of one Load on a terminal that can show it, at most a few times a second,
/// and takes it away when destroyed.
class LoadProgress {
 public:
  LoadProgress(UserTerminal& terminal, int64_t total)
      : terminal_(terminal), total_(total), start_(Clock::now()) {}
  ~LoadProgress() {
    if (shown_) terminal_.showLoadProgress("");
  }
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  /// `done` bytes of the file were sent by now.
  void update(int64_t done);

 private:
  UserTerminal& terminal_;
  int64_t total_;
  TimePoint start_;
  TimePoint nextAt_{};
  bool shown_ = false;
};

}  // namespace mvex

#endif  // MVEX_APP_LOAD_PROGRESS_H_
