/*
 * Raises a signal under its default action: SIG_DFL is put in place and the signal unblocked for
 * the raise, and then the mask and the saved action are put back in reverse order.
 */
#include "io/signal_end.h"

#include <pthread.h>
#include <signal.h>

namespace mvex {

void raiseWithDefaultAction(int signal) {
  struct sigaction standard {};
  struct sigaction saved {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  (void)::sigaction(signal, &standard, &saved);  // fails only for an invalid signal number
  sigset_t only;
  sigset_t previous;
  sigemptyset(&only);
  sigaddset(&only, signal);
  (void)::pthread_sigmask(SIG_UNBLOCK, &only, &previous);
  (void)::raise(signal);
  (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  (void)::sigaction(signal, &saved, nullptr);
}

}  // namespace mvex
