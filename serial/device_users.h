#ifndef MVEX_SERIAL_DEVICE_USERS_H_
#define MVEX_SERIAL_DEVICE_USERS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvex {

/// A process that has a device open or locked.
struct DeviceUser {
  pid_t pid = 0;
  std::string program;  ///< its name as /proc/PID/comm gives it; empty when unknown

  bool operator==(const DeviceUser&) const = default;
};

/// The number N of a pseudo-terminal node "/dev/pts/N"; empty for any other node.
std::optional<int> ptsNumber(std::string_view node);

/// The "tty-index" of a /dev/ptmx descriptor's fdinfo text: the number of the pseudo-terminal
/// whose master it is. Empty when the text has none.
std::optional<int> ttyIndex(std::string_view fdinfoText);

/// The processes other than `self` that hold the device node `node` open, read from
/// `procRoot` (the real one is "/proc"; only the processes this user may look into are seen):
/// a descriptor whose link names `node`. The process that holds a pseudo-terminal's master
/// (a /dev/ptmx descriptor whose tty-index is N, for node /dev/pts/N) is the line's other end,
/// not a user of it, and is left out. In pid order.
std::vector<DeviceUser> deviceUsers(const std::string& procRoot, const std::string& node,
                                    pid_t self);

/// Whether the character device numbers `major`:`minor` belong to a terminal driver listed in
/// `driversText`, in the form of /proc/tty/drivers: a line per driver of its name, node, major
/// number, minor numbers ("64" or "0-1048575") and type.
bool isTerminalNumber(std::string_view driversText, unsigned major, unsigned minor);

/// Whether `node` is a terminal device, the only kind that other programs share as a line: a
/// character device of a terminal driver in /proc/tty/drivers (every character device when that
/// cannot be read). /dev/null, /dev/zero and the like are not.
bool isTerminalDevice(const std::string& node);

/// The program name of process `pid` under `procRoot`; empty when it cannot be read.
std::string programName(const std::string& procRoot, pid_t pid);

/// "PROGRAM (pid N)", or "another program (pid N)" without a name.
std::string userText(const DeviceUser& user);

}  // namespace mvex

#endif  // MVEX_SERIAL_DEVICE_USERS_H_
