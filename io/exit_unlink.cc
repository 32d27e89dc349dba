#include "io/exit_unlink.h"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace mvex {
namespace {

constexpr int kSlots = 8;

// A slot's path is complete before `used` is set, and `used` is cleared before the path is
// changed, so a handler never reads a path half written.
struct ExitSlot {
  char path[PATH_MAX];
  volatile sig_atomic_t used;
};
ExitSlot gSlots[kSlots];

}  // namespace

int keepForExit(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].used != 0) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].used = 1;
    return i;
  }
  return -1;
}

void forgetForExit(int slot) {
  if (slot >= 0 && slot < kSlots) gSlots[slot].used = 0;
}

void unlinkExitFiles() {
  for (ExitSlot& slot : gSlots) {
    if (slot.used == 0) continue;
    slot.used = 0;
    (void)::unlink(slot.path);
  }
}

}  // namespace mvex
