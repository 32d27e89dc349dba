#include "app/process_setup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "io/signal_end.h"

namespace mvex {

ErrorNumber openStandardDescriptors() {
  for (int wanted = STDIN_FILENO; wanted <= STDERR_FILENO; ++wanted) {
    if (::fcntl(wanted, F_GETFD) >= 0 || errno != EBADF) continue;
    // Descriptors below `wanted` are open by now, so the lowest free one is `wanted` itself.
    // Left without close-on-exec: the compiler inherits the standard descriptors too.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return ErrorNumber::kCannotOpen;
    if (opened != wanted) {
      (void)::dup2(opened, wanted);  // not expected; keeps the descriptor numbers right anyway
      (void)::close(opened);
    }
  }
  return ErrorNumber::kSuccess;
}

void ignoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)::sigaction(SIGPIPE, &ignore, nullptr);  // fails only for an invalid signal number
  (void)::sigaction(SIGXFSZ, &ignore, nullptr);
}

void endAsOnHangUp() { endAsOnSignal(SIGHUP); }

void endAsOnSignal(int signal) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  raiseWithDefaultAction(signal);
}

}  // namespace mvex
