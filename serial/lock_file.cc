#include "serial/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "io/exit_unlink.h"
#include "io/path_lookup.h"
#include "io/small_file.h"
#include "io/unique_fd.h"
#include "io/write_all.h"

namespace mvex {
namespace {

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes our lock file beside its place and links it there: another program never sees it
// half written. False when the folder refuses or the name is taken.
bool placeLock(const std::string& folder, const std::string& path, pid_t self, int& error) {
  const std::string aside = folder + "/.mvexterm." + std::to_string(self) + ".lock";
  (void)::unlink(aside.c_str());
  {
    UniqueFd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      error = errno;
      return false;
    }
    if (!writeAll(fd.get(), lockFileText(self))) {
      error = errno;
      (void)::unlink(aside.c_str());
      return false;
    }
  }
  const int rc = ::link(aside.c_str(), path.c_str());
  error = errno;
  (void)::unlink(aside.c_str());
  return rc == 0;
}

}  // namespace

std::string lockFileName(std::string_view node) {
  std::string name(node);
  if (name.starts_with("/dev/")) {
    name.erase(0, 5);
  } else {
    while (name.starts_with("/")) name.erase(0, 1);
  }
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

std::string lockFileText(pid_t pid) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::optional<pid_t> lockFilePid(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long value = 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 10) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '\n') ++i;
  if (digits == 0 || i != text.size() || value <= 0 || value > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::vector<std::string> lockFolders(const std::string& override) {
  const std::vector<std::string> candidates =
      override.empty() ? std::vector<std::string>{"/var/lock", "/run/lock"}
                       : std::vector<std::string>{override};
  std::vector<std::string> folders;
  std::vector<std::string> real;
  for (const std::string& folder : candidates) {
    if (!isFolder(folder)) continue;
    PathLookup canonical = realPath(folder);
    if (!canonical.found() || std::find(real.begin(), real.end(), canonical.path) != real.end()) {
      continue;
    }
    real.push_back(std::move(canonical.path));
    folders.push_back(folder);
  }
  return folders;
}

LockResult LockFile::acquire(const std::vector<std::string>& folders, std::string_view node,
                             pid_t self, const AliveCheck& alive) {
  const AliveCheck isAlive = alive ? alive : AliveCheck(processAlive);
  self_ = self;
  LockResult result;
  const std::string name = lockFileName(node);
  std::vector<std::string> placed;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) continue;
    // Twice at most: a stale lock is removed and the place taken at the second go.
    for (int attempt = 0; attempt < 2; ++attempt) {
      int error = 0;
      if (placeLock(folder, path, self, error)) {
        placed.push_back(path);
        break;
      }
      if (error != EEXIST) break;  // a folder we may not write in: no lock there
      const std::optional<pid_t> pid = lockFilePid(smallFileText(path));
      if (pid && *pid == self) {  // ours already, left by this process: taken over
        placed.push_back(path);
        break;
      }
      if (pid && isAlive(*pid)) {
        for (const std::string& mine : placed) (void)::unlink(mine.c_str());
        result.outcome = LockOutcome::kHeld;
        result.holder = *pid;
        result.path = path;
        return result;
      }
      if (::unlink(path.c_str()) != 0) break;
      result.removed.push_back(
          "Removed a stale lock: " + path +
          (pid ? " (pid " + std::to_string(*pid) + " is gone)" : " (it names no process)"));
    }
  }
  for (const std::string& path : placed) {
    paths_.push_back(path);
    exitSlots_.push_back(keepForExit(path));
  }
  return result;
}

void LockFile::release() {
  for (size_t i = 0; i < paths_.size(); ++i) {
    forgetForExit(exitSlots_[i]);
    // Another program may have taken the place after an outside cleanup: only ours goes.
    if (lockFilePid(smallFileText(paths_[i])) == self_) (void)::unlink(paths_[i].c_str());
  }
  paths_.clear();
  exitSlots_.clear();
}

}  // namespace mvex
