#ifndef MVEX_SERIAL_PORT_LOCK_H_
#define MVEX_SERIAL_PORT_LOCK_H_

#include "io/error_number.h"

namespace mvex {

/// Takes an exclusive advisory lock (flock) on the open device `fd` without waiting, so that a
/// second terminal program that locks the same way does not share the line. The lock belongs
/// to the open file description and ends when the last descriptor of it is closed. Returns
/// ErrorNumber::kSuccess when the lock is held, or when the device cannot be locked at all (no
/// lock support: the line is still usable); ErrorNumber::kCannotOpen when another open of the
/// device holds the lock (nothing is changed then).
[[nodiscard]] ErrorNumber lockPort(int fd);

}  // namespace mvex

#endif  // MVEX_SERIAL_PORT_LOCK_H_
