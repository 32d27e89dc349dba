/*
 * Hooks a Line into the program's one wait, flushing its queued bytes before each sleep and asking
 * for POLLOUT while any remain.
 */
#include "serial/line_source.h"

namespace mvex {

void LineSource::addTo(EventWait& wait, bool lost, short events) {
  wait.watch(WaitSource::kLine, lost ? -1 : line_.waitFd(), events, *this);
}

short LineSource::beforeWait() {
  if (line_.wantsWrite()) line_.flush();
  return line_.wantsWrite() ? short{POLLOUT} : short{0};
}

}  // namespace mvex
