#ifndef MVEX_IO_EXIT_UNLINK_H_
#define MVEX_IO_EXIT_UNLINK_H_

#include <string>

namespace mvex {

/// Files the program must not leave behind even when a fatal signal ends it (lock files): their
/// paths are copied in advance into fixed slots that a signal handler can reach, and
/// unlinkExitFiles() removes them with nothing but system calls.

/// Which files of a slot unlinkExitFiles() removes.
enum class ExitCheck {
  kAlways,            ///< the file is the program's own under a name no other program uses
  kNamesThisProcess,  ///< only while it is a plain file whose text names this process's pid
};

/// Keeps `path` for unlinkExitFiles(). Returns the slot to forget it by, or -1 when every slot
/// is taken or the path is too long (the file is then removed only by its owner). A path kept
/// with kNamesThisProcess may be kept before the file is in place (a lock file about to be
/// linked there): a file another program put there in the meantime is left alone.
[[nodiscard]] int keepForExit(const std::string& path, ExitCheck check = ExitCheck::kAlways);

/// The file of `slot` was removed by its owner: unlinkExitFiles() leaves it alone. -1 is
/// ignored.
void forgetForExit(int slot);

/// Unlinks every file kept and not forgotten. Async-signal-safe: for fatal-signal handlers.
void unlinkExitFiles();

}  // namespace mvex

#endif  // MVEX_IO_EXIT_UNLINK_H_
