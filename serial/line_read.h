#ifndef MVEX_SERIAL_LINE_READ_H_
#define MVEX_SERIAL_LINE_READ_H_

namespace mvex {

/// What one read of the line found.
enum class LineEvent {
  kBytes,    ///< received bytes were appended
  kNothing,  ///< nothing is waiting right now
  kHungUp,   ///< the far end hung up (device gone, connection closed)
  kFailed,   ///< the read failed; `error` says how
};

/// The result of reading the line: the event and, for kFailed, the errno value.
struct LineRead {
  LineEvent event;
  int error;
};

}  // namespace mvex

#endif  // MVEX_SERIAL_LINE_READ_H_
