#ifndef MVEX_SERIAL_LOCK_FILE_H_
#define MVEX_SERIAL_LOCK_FILE_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvex {

/// Lock files as other serial programs write them: "LCK..NAME" in a lock folder (/var/lock,
/// /run/lock), holding the pid of the program that has the device as ASCII ("%10d" and a line
/// end). The pure rules come first; LockFile does the file work.

/// The lock file's name for the device node `node` (links already followed): "LCK.." and the
/// node's name under /dev with each '/' as '_' ("/dev/ttyUSB0" gives "LCK..ttyUSB0",
/// "/dev/pts/3" gives "LCK..pts_3"); a node outside /dev gives its whole path that way.
std::string lockFileName(std::string_view node);

/// What a lock file holds for `pid`: "%10d\n".
std::string lockFileText(pid_t pid);

/// The pid a lock file's text names: blanks, decimal digits, an optional line end. Empty when
/// the text is anything else (or names no positive pid).
std::optional<pid_t> lockFilePid(std::string_view text);

/// The lock folders to use: `override` alone when it is not empty, else /var/lock and
/// /run/lock; only those that exist, and each real folder once (/var/lock is often a link to
/// /run/lock).
std::vector<std::string> lockFolders(const std::string& override);

/// How a lock on a device came out.
enum class LockOutcome {
  kTaken,  ///< no live lock of another program: ours is in place where a folder lets us write
  kHeld,   ///< a live process holds a lock file: `holder`, `path`
};

/// What acquire() found and did.
struct LockResult {
  LockOutcome outcome = LockOutcome::kTaken;
  pid_t holder = 0;                  ///< the live holder (kHeld)
  std::string path;                  ///< its lock file (kHeld)
  std::vector<std::string> removed;  ///< one line per stale lock removed
};

/// The lock files of one open device: taken before the open, removed at close, on every way
/// out of the program (a fatal signal included, see io/exit_unlink.h) and when the object goes.
class LockFile {
 public:
  /// Whether process `pid` is alive; kill(pid, 0) by default.
  using AliveCheck = std::function<bool(pid_t)>;

  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() { release(); }

  /// Honours a live lock file of `node` in any of `folders` (kHeld: nothing is created and
  /// locks this object held are kept); removes stale ones (their process gone, or no pid in
  /// them) with one line each in `removed`; then writes ours, holding `self`, in each folder
  /// that lets us (atomically: written aside, then linked into place). A folder that refuses is
  /// skipped silently.
  [[nodiscard]] LockResult acquire(const std::vector<std::string>& folders, std::string_view node,
                                   pid_t self, const AliveCheck& alive = {});

  /// Removes the lock files this object wrote (only while they still hold our pid).
  void release();

  /// The lock files held now.
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
  std::vector<int> exitSlots_;
  pid_t self_ = 0;
};

}  // namespace mvex

#endif  // MVEX_SERIAL_LOCK_FILE_H_
