#ifndef MVEX_APP_LOAD_PROGRESS_H_
#define MVEX_APP_LOAD_PROGRESS_H_

#include <cstdint>
#include <string>

#include "app/upload.h"
#include "console/user_terminal.h"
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
  /// The progress of a Load of `total` bytes that started at `start`.
  LoadProgress(UserTerminal& terminal, int64_t total, TimePoint start)
      : terminal_(terminal), total_(total), start_(start) {}
  ~LoadProgress() {
    if (shown_) terminal_.showLoadProgress("");
  }
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  /// `done` bytes of the file were sent by `now`.
  void update(int64_t done, TimePoint now);

 private:
  UserTerminal& terminal_;
  int64_t total_;
  TimePoint start_;
  TimePoint nextAt_{};
  bool shown_ = false;
};

/// The short progress of a Load for the terminal's status line, e.g. "Load: 14080 of 56325
/// bytes, 939 bytes/s, 0:45 left"; only the bytes before a second has passed, when the rate
/// cannot be told yet.
std::string loadStatusText(int64_t done, int64_t total, Clock::duration elapsed);

/// Follows the upload once a pass of the terminal loop: shows its progress on the terminal's
/// status line at most a few times a second while it runs, and takes it away once the upload
/// ended, however it ended.
class LoadStatus {
 public:
  /// Looks at `upload` at `now` and tells `terminal` what its status line is to show.
  void follow(const Upload& upload, UserTerminal& terminal, TimePoint now);

 private:
  bool following_ = false;  // an upload runs and its status was shown
  TimePoint start_{};
  TimePoint nextAt_{};
};

}  // namespace mvex

#endif  // MVEX_APP_LOAD_PROGRESS_H_
