#include "io/exit_unlink.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace mvex {
namespace {

constexpr int kSlots = 16;

// A slot's path is complete before `used` is set, and `used` is cleared before the path is
// changed, so a handler never reads a path half written.
struct ExitSlot {
  char path[PATH_MAX];
  volatile sig_atomic_t namesThisProcess;
  volatile sig_atomic_t used;
};
ExitSlot gSlots[kSlots];

// Whether the plain file at `path` holds this process's pid as text: blanks, then the digits.
// Only system calls, for a signal handler.
bool namesThisProcess(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  char text[32];
  ssize_t got = -1;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    do {
      got = ::read(fd, text, sizeof text);
    } while (got < 0 && errno == EINTR);
  }
  (void)::close(fd);
  if (got <= 0) return false;
  ssize_t i = 0;
  while (i < got && (text[i] == ' ' || text[i] == '\t')) ++i;
  long value = 0;
  const ssize_t first = i;
  while (i < got && text[i] >= '0' && text[i] <= '9' && i - first < 10) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  return i > first && value == static_cast<long>(::getpid());
}

}  // namespace

int keepForExit(const std::string& path, ExitCheck check) {
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].used != 0) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].namesThisProcess = check == ExitCheck::kNamesThisProcess ? 1 : 0;
    gSlots[i].used = 1;
    return i;
  }
  return -1;
}

void forgetForExit(int slot) {
  if (slot >= 0 && slot < kSlots) gSlots[slot].used = 0;
}

void unlinkExitFiles() {
  const int savedErrno = errno;
  for (ExitSlot& slot : gSlots) {
    if (slot.used == 0) continue;
    slot.used = 0;
    if (slot.namesThisProcess != 0 && !namesThisProcess(slot.path)) continue;
    (void)::unlink(slot.path);
  }
  errno = savedErrno;
}

}  // namespace mvex
