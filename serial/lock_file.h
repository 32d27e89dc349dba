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
/// /run/lock), holding the pid of the program that has the device, as text ("%10d" and a line
/// end, perhaps followed by more words) or as 4 bytes in the machine's order. The pure rules
/// come first; readLockFile and LockFile do the file work.

/// The lock file's name for the device node `node` (links already followed): "LCK.." and the
/// node's name under /dev with each '/' as '_' ("/dev/ttyUSB0" gives "LCK..ttyUSB0",
/// "/dev/pts/3" gives "LCK..pts_3"); a node outside /dev gives its whole path that way.
std::string lockFileName(std::string_view node);

/// What a lock file holds for `pid`: "%10d\n".
std::string lockFileText(pid_t pid);

/// The pid a lock file's bytes name: in text, blanks and then decimal digits, whatever follows
/// them ("      4242 sleep root\r\n"); exactly 4 bytes with a 0 byte among them (no text has
/// one) are a pid in binary. Empty when the bytes name no positive pid.
std::optional<pid_t> lockFilePid(std::string_view bytes);

/// What stands at a lock file's name.
enum class LockFileState {
  kAbsent,      ///< nothing
  kNamesPid,    ///< a plain file naming `pid`
  kNoPid,       ///< a plain file that names no process (empty, garbage)
  kUnreadable,  ///< something this user may not read (or look for)
  kNotPlain,    ///< a symbolic link, FIFO, folder, device or socket: never opened
};

/// A lock file as read, with the file it was (for the check that it is still the same file).
struct LockFileRead {
  LockFileState state = LockFileState::kAbsent;
  pid_t pid = 0;  ///< kNamesPid
  dev_t device = 0;
  ino_t inode = 0;
};

/// Reads the lock file at `path` without following a link and without opening anything but a
/// plain file (non-blocking, so a FIFO put there at the last moment is not waited on).
LockFileRead readLockFile(const std::string& path);

/// The lock folders to use: `override` alone when it is not empty, else /var/lock and
/// /run/lock; only those that exist, and each real folder once (/var/lock is often a link to
/// /run/lock).
std::vector<std::string> lockFolders(const std::string& override);

/// How a lock on a device came out.
enum class LockOutcome {
  kTaken,        ///< no lock of another program: ours is in place where a folder lets us
  kHeld,         ///< a live process holds a lock file: `holder`, `path`
  kUnreadable,   ///< `path` is a lock file this user cannot read: it counts as held
  kNotLockFile,  ///< `path` is not a plain file (a link, FIFO, folder, device): held too
};

/// What acquire() found and did.
struct LockResult {
  LockOutcome outcome = LockOutcome::kTaken;
  pid_t holder = 0;                   ///< the live holder (kHeld)
  std::string path;                   ///< the lock file that holds the device (all but kTaken)
  std::vector<std::string> notes;     ///< one line per stale lock removed
  std::vector<std::string> unplaced;  ///< one line per folder without ours, saying why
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

  /// Reads the lock file of `node` in every one of `folders` first, writable or not: one that
  /// names a live process, cannot be read or is not a plain file holds the device (nothing is
  /// created, and locks this object held are kept). Then places ours, holding `self`, in each
  /// folder: written under a name of its own beside the place and linked there, so that it is
  /// never seen half written and two programs cannot both take the place. A stale lock file
  /// (naming no process, or a gone one) in the way is removed only while it is still the very
  /// file found stale (one line in `notes` each), and the link is tried again. A folder that
  /// takes no lock file of ours gives one line in `unplaced` saying why.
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
