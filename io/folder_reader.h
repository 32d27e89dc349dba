#ifndef MVEX_IO_FOLDER_READER_H_
#define MVEX_IO_FOLDER_READER_H_

#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

namespace mvex {

/// Reads the names in one folder, in the order the file system gives them, without "." and
/// "..". Owns the open folder and closes it when destroyed.
class FolderReader {
 public:
  /// Opens `folder`; valid() tells whether that worked (error() says why not).
  explicit FolderReader(const std::string& folder);
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  ~FolderReader();

  bool valid() const { return folder_ != nullptr; }
  /// 0 while all is well; the errno value of the open or read that failed.
  int error() const { return error_; }
  /// The next name; nothing at the end of the folder or on a failed read (error() tells which).
  std::optional<std::string> next();

 private:
  DIR* folder_;
  int error_ = 0;
};

/// Every name in `folder` (without "." and ".."), sorted; the names read before a failure when
/// reading fails, none when the folder cannot be opened.
std::vector<std::string> sortedFolderNames(const std::string& folder);

}  // namespace mvex

#endif  // MVEX_IO_FOLDER_READER_H_
