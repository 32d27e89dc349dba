#ifndef MVEX_SERIAL_OPEN_REASON_H_
#define MVEX_SERIAL_OPEN_REASON_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace mvex {

/// The one-line reasons a serial device did not open, each starting with the device path, for
/// the application to show the user. Nothing here prints.

/// The reason for a failed open(2) of `device` with `error` (errno): "no such device",
/// "permission denied (is your user in the dialout group?)", "in use by ..." (a device opened
/// exclusively), "did not open within 3 seconds", "not a serial device" (a directory), or the
/// system's own text.
std::string openErrorReason(const std::string& device, int error);

/// "<device>: in use by <program> (pid N)" for the process holding a flock on `device`, found
/// through /proc/locks and /proc/N/comm; "<device>: in use by another program" when it cannot be
/// found.
std::string inUseReason(const std::string& device);

/// The process holding a flock on `device` (through /proc/locks); empty when none does or it
/// cannot be found.
std::optional<pid_t> flockHolderOf(const std::string& device);

/// "<device>: not a serial device": the path names something that is not a terminal.
std::string notSerialReason(const std::string& device);

/// "<device>: the line refused these settings": reading, flushing or applying the terminal
/// settings failed.
std::string refusedSettingsReason(const std::string& device);

/// The process id holding a FLOCK on the file of inode `inode` on the file system of device
/// number `major`:`minor`, read from `locksText` in the form of /proc/locks; waiters ("->") do
/// not count. Empty when no line matches.
std::optional<pid_t> flockHolder(std::string_view locksText, unsigned major, unsigned minor,
                                 unsigned long inode);

}  // namespace mvex

#endif  // MVEX_SERIAL_OPEN_REASON_H_
