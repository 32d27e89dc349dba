#include "serial/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "io/clock.h"
#include "io/event_wait.h"
#include "io/exit_unlink.h"
#include "io/path_lookup.h"
#include "io/unique_fd.h"
#include "io/write_all.h"

namespace mvex {
namespace {

// More than any lock file's pid and words need.
constexpr size_t kReadLimit = 128;
// How often a place taken by a stale lock is tried again before the folder is given up.
constexpr int kPlaceAttempts = 20;
// How long, in all, another program's removal of a stale lock file is waited for.
constexpr int kBusyWaitMs = 1000;

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A millisecond's pause, while another program removes a stale lock file.
void pauseBriefly() {
  EventWait wait;
  wait.until(WaitDeadline::kPause, Clock::now() + std::chrono::milliseconds(1));
  (void)wait.run();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The system's reason for `error`, starting small, as a part of a sentence.
std::string reasonText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string noLockNote(const std::string& folder, const std::string& why) {
  return "No lock file in " + folder + ": " + why +
         "; other programs will not see that the line is in use.";
}

// The bytes of the open plain file `fd` from its start, at most kReadLimit. Empty with
// `error` set when the read fails.
std::string readFrom(int fd, int& error) {
  std::string bytes(kReadLimit, '\0');
  size_t got = 0;
  error = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// What the open descriptor `fd` of a lock file holds; `found` is what lstat saw at its name.
LockFileRead readOpened(int fd, const struct stat& found) {
  LockFileRead read;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {LockFileState::kUnreadable};
  if (!S_ISREG(info.st_mode) || info.st_dev != found.st_dev || info.st_ino != found.st_ino) {
    return {LockFileState::kNotPlain};  // swapped for something else meanwhile
  }
  read.device = info.st_dev;
  read.inode = info.st_ino;
  int error = 0;
  const std::string bytes = readFrom(fd, error);
  if (error != 0) {
    read.state = LockFileState::kUnreadable;
  } else if (const std::optional<pid_t> pid = lockFilePid(bytes)) {
    read.state = LockFileState::kNamesPid;
    read.pid = *pid;
  } else {
    read.state = LockFileState::kNoPid;
  }
  return read;
}

UniqueFd openLockFile(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

bool isStale(const LockFileRead& read, const LockFile::AliveCheck& alive) {
  return read.state == LockFileState::kNoPid ||
         (read.state == LockFileState::kNamesPid && !alive(read.pid));
}

// How the removal of a stale lock file went.
enum class Removal { kRemoved, kChanged, kBusy, kRefused };

// Removes the stale lock file `found` at `path` if it is still that very file and still stale.
// The file is flock'ed meanwhile, so two programs that both found it stale cannot both remove
// it, the second taking away the lock the first has put in its place.
Removal removeStale(const std::string& path, const LockFileRead& found,
                    const LockFile::AliveCheck& alive, int& error) {
  const UniqueFd fd = openLockFile(path);
  if (!fd.valid()) return Removal::kChanged;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return Removal::kBusy;
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return Removal::kChanged;
  const LockFileRead now = readOpened(fd.get(), named);
  if (now.device != found.device || now.inode != found.inode || !isStale(now, alive)) {
    return Removal::kChanged;
  }
  if (::unlink(path.c_str()) != 0) {
    error = errno;
    return error == ENOENT ? Removal::kChanged : Removal::kRefused;
  }
  return Removal::kRemoved;
}

std::string removedNote(const std::string& path, const LockFileRead& found) {
  return "Removed a stale lock: " + path +
         (found.state == LockFileState::kNamesPid
              ? " (pid " + std::to_string(found.pid) + " is gone)"
              : " (it names no process)");
}

// The outcome a lock file that is not stale and not ours gives, kTaken for any other.
LockOutcome holdingOutcome(const LockFileRead& read, pid_t self,
                           const LockFile::AliveCheck& alive) {
  switch (read.state) {
    case LockFileState::kNamesPid:
      return read.pid != self && alive(read.pid) ? LockOutcome::kHeld : LockOutcome::kTaken;
    case LockFileState::kUnreadable:
      return LockOutcome::kUnreadable;
    case LockFileState::kNotPlain:
      return LockOutcome::kNotLockFile;
    default:
      return LockOutcome::kTaken;
  }
}

void setHeld(LockResult& result, LockOutcome outcome, const LockFileRead& read,
             const std::string& path) {
  result.outcome = outcome;
  result.holder = outcome == LockOutcome::kHeld ? read.pid : 0;
  result.path = path;
}

// Our lock file under a name of its own in `folder`, ready to be linked into place. False with
// `error` set when the folder takes none.
bool writeAside(const std::string& aside, pid_t self, int& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      error = errno;
      // Left by an earlier process of the same number, ended by SIGKILL: ours to replace.
      if (error == EEXIST && attempt == 0 && ::unlink(aside.c_str()) == 0) continue;
      return false;
    }
    // Readable by every user whatever the umask: a lock file others cannot read holds the line
    // for them as well, but they could not say whose it is.
    (void)::fchmod(fd.get(), 0644);
    if (writeAll(fd.get(), lockFileText(self))) return true;
    error = errno;
    return false;
  }
  return false;
}

// How the placing of our lock file in one folder came out.
struct Placement {
  bool placed = false;
  LockOutcome outcome = LockOutcome::kTaken;  ///< not kTaken: another program holds the line
  LockFileRead holder;
  std::string note;  ///< why nothing was placed, when it was not
};

// Links `aside` (our lock file) to `path`, taking stale lock files out of the way.
Placement linkIntoPlace(const std::string& aside, const std::string& path,
                        const std::string& folder, pid_t self, const LockFile::AliveCheck& alive,
                        std::vector<std::string>& notes) {
  Placement placement;
  int busyWaitMs = 0;
  for (int attempt = 0; attempt < kPlaceAttempts;) {
    if (::link(aside.c_str(), path.c_str()) == 0) {
      placement.placed = true;
      return placement;
    }
    if (errno != EEXIST) {
      placement.note = noLockNote(folder, reasonText(errno));
      return placement;
    }
    const LockFileRead found = readLockFile(path);
    if (found.state == LockFileState::kNamesPid && found.pid == self) {
      placement.placed = true;  // ours already, left by this process: taken over
      return placement;
    }
    placement.outcome = holdingOutcome(found, self, alive);
    if (placement.outcome != LockOutcome::kTaken) {
      placement.holder = found;
      return placement;
    }
    if (!isStale(found, alive)) {  // gone since the link failed: try again
      ++attempt;
      continue;
    }
    int error = 0;
    switch (removeStale(path, found, alive, error)) {
      case Removal::kRemoved:
        notes.push_back(removedNote(path, found));
        break;
      case Removal::kBusy:
        // Another program is removing it: its lock will stand there in a moment.
        if (busyWaitMs++ >= kBusyWaitMs) ++attempt;
        pauseBriefly();
        continue;
      case Removal::kRefused:
        placement.note =
            noLockNote(folder, "the stale " + path.substr(folder.size() + 1) +
                                   " there cannot be removed (" + reasonText(error) + ")");
        return placement;
      case Removal::kChanged:
        break;
    }
    ++attempt;
  }
  placement.note = noLockNote(folder, "its lock file kept changing");
  return placement;
}

// Places our lock file at `path` in `folder`, which the first look found free or stale.
Placement placeLock(const std::string& folder, const std::string& path, pid_t self,
                    const LockFile::AliveCheck& alive, std::vector<std::string>& notes) {
  const std::string aside =
      folder + "/.mvexterm." + std::to_string(self) + "." + path.substr(folder.size() + 1);
  // Both names are kept before either file exists: a fatal signal at any moment leaves
  // neither behind (the lock's name only while it names us).
  const int asideSlot = keepForExit(aside);
  Placement placement;
  int error = 0;
  if (writeAside(aside, self, error)) {
    placement = linkIntoPlace(aside, path, folder, self, alive, notes);
  } else {
    placement.note = noLockNote(folder, reasonText(error));
  }
  (void)::unlink(aside.c_str());
  forgetForExit(asideSlot);
  return placement;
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

std::optional<pid_t> lockFilePid(std::string_view bytes) {
  if (bytes.size() == sizeof(int32_t) && bytes.find('\0') != std::string_view::npos) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    if (value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
  }
  size_t i = 0;
  while (i < bytes.size() && isBlank(bytes[i])) ++i;
  long value = 0;
  const size_t first = i;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
    if (i - first >= 10) return std::nullopt;  // more digits than any pid has
    value = value * 10 + (bytes[i] - '0');
    ++i;
  }
  if (i == first || value <= 0 || value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

LockFileRead readLockFile(const std::string& path) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) {
    return {errno == ENOENT || errno == ENOTDIR ? LockFileState::kAbsent
                                                : LockFileState::kUnreadable};
  }
  // A link, FIFO, folder or device is never opened: opening can wait, or reset a board.
  if (!S_ISREG(found.st_mode)) return {LockFileState::kNotPlain};
  const UniqueFd fd = openLockFile(path);
  if (!fd.valid()) {
    if (errno == ENOENT) return {LockFileState::kAbsent};
    return {errno == ELOOP ? LockFileState::kNotPlain : LockFileState::kUnreadable};
  }
  return readOpened(fd.get(), found);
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
  // Every folder is read first, those this user may not write in too.
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    const LockFileRead found = readLockFile(path);
    const LockOutcome outcome = holdingOutcome(found, self, isAlive);
    if (outcome != LockOutcome::kTaken) {
      setHeld(result, outcome, found, path);
      return result;
    }
  }
  std::vector<std::pair<std::string, int>> placed;
  const auto giveUpPlaced = [&placed] {
    for (const auto& [path, slot] : placed) {
      (void)::unlink(path.c_str());
      forgetForExit(slot);
    }
  };
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) continue;
    const int slot = keepForExit(path, ExitCheck::kNamesThisProcess);
    const Placement placement = placeLock(folder, path, self, isAlive, result.notes);
    if (placement.placed) {
      placed.emplace_back(path, slot);
      continue;
    }
    forgetForExit(slot);
    if (placement.outcome != LockOutcome::kTaken) {
      giveUpPlaced();
      setHeld(result, placement.outcome, placement.holder, path);
      return result;
    }
    result.unplaced.push_back(placement.note);
  }
  for (const auto& [path, slot] : placed) {
    paths_.push_back(path);
    exitSlots_.push_back(slot);
  }
  return result;
}

void LockFile::release() {
  for (size_t i = 0; i < paths_.size(); ++i) {
    forgetForExit(exitSlots_[i]);
    // Another program may have taken the place after an outside cleanup: only ours goes.
    const LockFileRead found = readLockFile(paths_[i]);
    if (found.state == LockFileState::kNamesPid && found.pid == self_) {
      (void)::unlink(paths_[i].c_str());
    }
  }
  paths_.clear();
  exitSlots_.clear();
}

}  // namespace mvex
