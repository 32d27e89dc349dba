/*
 * Wraps opendir and readdir: the constructor keeps errno when opening fails, next() skips "." and
 * ".." and keeps errno when readdir returns null, and sortedFolderNames drains one reader into a
 * sorted vector.
 */
#include "io/folder_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mvex {

FolderReader::FolderReader(const std::string& folder) : folder_(::opendir(folder.c_str())) {
  if (folder_ == nullptr) error_ = errno;
}

FolderReader::~FolderReader() {
  if (folder_ != nullptr) (void)::closedir(folder_);  // a read-only folder loses nothing
}

std::optional<std::string> FolderReader::next() {
  // Once error_ is set, every further call returns nothing, without calling readdir again.
  if (folder_ == nullptr || error_ != 0) return std::nullopt;
  while (true) {
    errno = 0;  // readdir tells the end from a failure only through errno
    const dirent* entry = ::readdir(folder_);
    if (entry == nullptr) {
      error_ = errno;
      return std::nullopt;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      return std::string(entry->d_name);
    }
  }
}

std::vector<std::string> sortedFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  FolderReader reader(folder);
  while (std::optional<std::string> name = reader.next()) names.push_back(std::move(*name));
  // Plain byte order of std::string, not the order readdir gave.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mvex
