#ifndef MVEX_SERIAL_LINE_READ_H_
#define MVEX_SERIAL_LINE_READ_H_

namespace mvex {

/// What one read of the line found.
enum class LineEvent { kBytes, kNothing, kHungUp, kFailed };

/// The outcome of one read of the line: the event, and errno when it is kFailed (else 0).
struct LineRead {
  LineEvent event;
  int error;
};

}  // namespace mvex

#endif  // MVEX_SERIAL_LINE_READ_H_
