#ifndef MVEX_APP_PROCESS_SETUP_H_
#define MVEX_APP_PROCESS_SETUP_H_

#include "io/error_number.h"

namespace mvex {

/// Opens "/dev/null" on each of descriptors 0, 1 and 2 that is closed, so that no device or file
/// the program opens later becomes standard input, output or error by chance. ErrorNumber::kSuccess
/// when all three are open afterwards; ErrorNumber::kCannotOpen when "/dev/null" could not be
/// opened (the descriptors opened so far stay open).
[[nodiscard]] ErrorNumber openStandardDescriptors();

/// Ignores SIGPIPE and SIGXFSZ, so that a write to a pipe without a reader or past the file size
/// limit fails as a write rather than ending the program with the terminal still taken over.
/// External commands get the default actions back when they start (RunningCommand).
void ignoreWriteSignals();

/// Ends the process as the default action of SIGHUP does, for a program whose terminal went
/// away without the signal reaching it (everything is closed and deleted by then). Returns when
/// SIGHUP is ignored, as under nohup: the caller then ends in the ordinary way.
void endAsOnHangUp();

/// Ends the process as the default action of `signal` does, for a program that closed
/// everything after the signal asked it to end. Returns when `signal` is ignored, or its
/// default action does not end the process: the caller then ends in the ordinary way.
void endAsOnSignal(int signal);

}  // namespace mvex

#endif  // MVEX_APP_PROCESS_SETUP_H_
