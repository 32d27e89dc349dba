#ifndef MVEX_IO_SIGNAL_END_H_
#define MVEX_IO_SIGNAL_END_H_

namespace mvex {

/// Raises `signal` with its default action, whatever handler it has and whether or not it is
/// blocked now: the default action is put in place, the signal let through, the signal raised,
/// and then the action and the signal mask put back as they were. When the default action ends
/// the process, it does not return; when it stops the process (SIGTSTP), it returns once the
/// process is continued; when it ignores the signal, it returns at once. Async-signal-safe: for
/// signal handlers too.
void raiseWithDefaultAction(int signal);

}  // namespace mvex

#endif  // MVEX_IO_SIGNAL_END_H_
