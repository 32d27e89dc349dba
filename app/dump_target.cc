#include "app/dump_target.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "app/line_loss.h"
#include "app/receiver.h"
#include "app/session_wait.h"
#include "io/event_wait.h"

namespace mvex {
namespace {

// A FIFO says nothing when its reader arrives: the open is tried again at this pace.
constexpr std::chrono::milliseconds kReaderRetry(50);

/// The device number of the terminal or device behind `fd`, when it is one. A terminal opened
/// as /dev/tty reports that name's number; TIOCGDEV gives the terminal it stands for.
std::optional<dev_t> deviceOf(int fd) {
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  unsigned int real = 0;
  if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGDEV, &real) == 0) {
    return static_cast<dev_t>(makedev(major(real), minor(real)));
  }
  return status.st_rdev;
}

}  // namespace

bool loopsOrGarbles(const std::string& name, int lineFd, int keyFd) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  struct stat status {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &status) != 0 ||
      !S_ISCHR(status.st_mode)) {
    return false;
  }
  struct stat controlling {};
  if (::stat("/dev/tty", &controlling) == 0 && status.st_rdev == controlling.st_rdev) return true;
  std::vector<std::optional<dev_t>> refused = {deviceOf(lineFd), deviceOf(keyFd)};
  // Standard input or output that is a terminal is the user's, even without a taken-over one.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (::isatty(fd) == 1) refused.push_back(deviceOf(fd));
  }
  return std::find(refused.begin(), refused.end(), std::optional(status.st_rdev)) != refused.end();
}

DumpOpen openDumpFile(Session& session, Channels& channels, const std::string& fileName) {
  UserTerminal& terminal = channels.terminal;
  if (loopsOrGarbles(fileName, channels.serial.waitFd(), terminal.keyFd())) {
    return DumpOpen::kRefused;
  }
  if (channels.file.openFile(fileName, OpenMode::output) == ErrorNumber::kSuccess) {
    return DumpOpen::kOpen;
  }
  if (!channels.file.awaitsReader()) return DumpOpen::kRefused;
  printOwnLine(terminal, "Waiting for a reader of " + fileName + "; Esc gives up.");
  // The board's request has not gone out yet: what it says meanwhile is read and held.
  const ScreenBusy busy(session.receiver);
  EventWait wait;
  TimePoint now = Clock::now();
  wait.until(WaitDeadline::kPatience, session.dump.giveUpAt(now));
  for (;;) {
    wait.until(WaitDeadline::kReaderRetry, now + kReaderRetry);
    now = sleepInSession(wait, SessionWait{.keys = true}, session, channels).at;
    if (terminal.stopRequested() || terminal.gone()) return DumpOpen::kStopped;
    const KeyString key = terminal.readKey();
    if (isEscKey(key)) return DumpOpen::kGaveUp;
    if (channels.file.openFile(fileName, OpenMode::output) == ErrorNumber::kSuccess) {
      return DumpOpen::kOpen;
    }
    if (!channels.file.awaitsReader()) return DumpOpen::kRefused;
    if (wait.due(WaitDeadline::kPatience)) {
      printOwnLine(terminal, "Timed out waiting for a reader of " + fileName + ".");
      return DumpOpen::kTimedOut;
    }
  }
}

}  // namespace mvex
