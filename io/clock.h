#ifndef MVEX_IO_CLOCK_H_
#define MVEX_IO_CLOCK_H_

#include <chrono>

namespace mvex {

/// The program's one clock for deadlines and pacing: steady, so a change of the wall clock moves
/// no deadline.
using Clock = std::chrono::steady_clock;

/// A point in time on `Clock`.
using TimePoint = Clock::time_point;

}  // namespace mvex

#endif  // MVEX_IO_CLOCK_H_
