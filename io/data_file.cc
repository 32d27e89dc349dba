#include "io/data_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "io/error_number.h"
#include "io/write_all.h"

namespace mvex {
namespace {

// Whether `fd` is a regular file (one that never makes a writer wait for a reader).
bool isRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool isFifo(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Opens without blocking, so that a FIFO without a partner cannot hold the program; blocking
// reads and writes are restored once the file is open, except for output to anything but a
// regular file (`keptNonBlocking` is then set). Returns -1 on failure.
int openPath(const std::string& path, int flags, bool& keptNonBlocking) {
  keptNonBlocking = false;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if ((flags & O_ACCMODE) == O_WRONLY && !isRegularFile(fd)) {
    keptNonBlocking = true;
    return fd;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    (void)::close(fd);  // the open is given up either way
    return -1;
  }
  return fd;
}

// The length of an input file, with the read position put back at byte 0. kBadCall when the
// file has no end to seek to, kCannotOpen when it cannot be rewound.
ErrorNumber measureSize(int fd, int64_t& size) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return ErrorNumber::kBadCall;
  if (::lseek(fd, 0, SEEK_SET) != 0) return ErrorNumber::kCannotOpen;
  size = static_cast<int64_t>(end);
  return ErrorNumber::kSuccess;
}

// A directory opens but, read as a file, gives no bytes. Any file opened for output takes the
// listing; which devices must not (the serial line itself, the user's terminal) is for the
// application to say, which knows them.
bool refusedKind(int fd, OpenMode mode) {
  if (mode == OpenMode::output) return false;
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DataFile::~DataFile() {
  if (isOpen()) (void)closeFile();  // nobody is left to hear of a failure here
}

ErrorNumber DataFile::openFile(const std::string& name, OpenMode mode) {
  awaitsReader_ = false;
  if (isOpen()) return ErrorNumber::kBadCall;
  // A name holding 0x00 would name a different, shorter file.
  if (name.find('\0') != std::string::npos) return ErrorNumber::kCannotOpen;
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');

  int64_t size = 0;
  bool nonBlocking = false;
  UniqueFd fd(openPath(path, mode == OpenMode::input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                       nonBlocking));
  if (!fd.valid()) {
    // A writer's open without blocking finds no reader of a FIFO as ENXIO.
    awaitsReader_ = errno == ENXIO && mode == OpenMode::output && isFifo(path);
    return ErrorNumber::kCannotOpen;
  }
  if (refusedKind(fd.get(), mode)) return ErrorNumber::kCannotOpen;
  if (mode == OpenMode::input) {
    const ErrorNumber measured = measureSize(fd.get(), size);
    if (measured != ErrorNumber::kSuccess) return measured;
  }
  clear();
  fd_ = std::move(fd);
  mode_ = mode;
  sizeAtOpen_ = size;
  nonBlocking_ = nonBlocking;
  return ErrorNumber::kSuccess;
}

ErrorNumber DataFile::readByte(char& dest, int& count) {
  if (!isOpen()) return ErrorNumber::kBadCall;
  if (putBackCount_ > 0) {
    dest = putBack_[static_cast<size_t>(--putBackCount_)];
    count = 1;
    return ErrorNumber::kSuccess;
  }
  // An output file's buffer holds bytes on their way out, none to read.
  if (mode_ == OpenMode::output || (bufferStart_ == bufferEnd_ && !fillBuffer())) {
    dest = 0;
    count = 0;
    return ErrorNumber::kSuccess;
  }
  dest = buffer_[bufferStart_++];
  ++position_;
  count = 1;
  return ErrorNumber::kSuccess;
}

bool DataFile::atEnd() {
  if (!isOpen()) return true;
  if (putBackCount_ > 0) return false;
  if (mode_ == OpenMode::output) return false;
  return endSeen_ || position_ >= sizeAtOpen_;
}

ErrorNumber DataFile::putBackByte(char byte) {
  if (!isOpen()) return ErrorNumber::kBadCall;
  if (putBackCount_ == kPutBackSize) return ErrorNumber::kInputOutput;
  putBack_[static_cast<size_t>(putBackCount_++)] = byte;
  return ErrorNumber::kSuccess;
}

ErrorNumber DataFile::writeText(std::string_view text, bool lineEnd) {
  if (!isOpen()) return ErrorNumber::kBadCall;
  putBackCount_ = 0;
  ErrorNumber result = ErrorNumber::kSuccess;
  if (!text.empty() && !put(text)) result = ErrorNumber::kInputOutput;
  if (lineEnd && !put("\n")) result = ErrorNumber::kInputOutput;
  return result;
}

ErrorNumber DataFile::closeFile() {
  if (!isOpen()) return ErrorNumber::kBadCall;
  if (mode_ == OpenMode::output) {
    if (nonBlocking_) {
      writeWaiting();
      if (!waiting_.empty()) writeFailed_ = true;  // the reader did not take it in time
    } else if (!flushBuffer()) {
      writeFailed_ = true;
    }
    // A failed close of a written file can mean lost data (on network file systems); on Linux
    // the descriptor is gone even after EINTR, which is no failure of the data.
    if (::close(fd_.release()) != 0 && errno != EINTR) writeFailed_ = true;
  }
  const ErrorNumber result = writeFailed_ ? ErrorNumber::kInputOutput : ErrorNumber::kSuccess;
  clear();
  return result;
}

// Reads the next block into the empty buffer. False, with the end noted, when the file gives
// no byte: its end, or a read error, which ends the reading just the same (and is kept, see
// readError).
bool DataFile::fillBuffer() {
  if (endSeen_) return false;
  ssize_t got;
  int error = 0;
  do {
    got = ::read(fd_.get(), buffer_.data(), buffer_.size());
    error = got < 0 ? errno : 0;
  } while (got < 0 && error == EINTR);
  if (got <= 0) {
    endSeen_ = true;
    readError_ = error;
    return false;
  }
  bufferStart_ = 0;
  bufferEnd_ = static_cast<size_t>(got);
  return true;
}

// Hands every buffered byte to the file, continuing after short writes. On failure the
// bytes not taken are dropped.
bool DataFile::flushBuffer() {
  const bool complete = writeAll(fd_.get(), std::string_view(buffer_.data(), bufferEnd_));
  bufferEnd_ = 0;
  return complete;
}

int DataFile::writeWaitFd() const {
  if (!isOpen() || !nonBlocking_ || writeFailed_ || waiting_.empty()) return -1;
  return fd_.get();
}

ErrorNumber DataFile::writeOut() {
  if (!isOpen() || mode_ != OpenMode::output || writeFailed_) return ErrorNumber::kInputOutput;
  if (nonBlocking_) {
    writeWaiting();
  } else if (!flushBuffer()) {
    writeFailed_ = true;
  }
  return writeFailed_ ? ErrorNumber::kInputOutput : ErrorNumber::kSuccess;
}

// Writes what waits until the file takes no more without blocking; the rest keeps waiting.
// A failed write drops everything waiting and marks the file failed.
void DataFile::writeWaiting() {
  if (waiting_.writeTo(fd_.get()) != PendingWrite::kFailed) return;
  writeFailed_ = true;
  waiting_.clear();
}

bool DataFile::put(std::string_view bytes) {
  if (mode_ != OpenMode::output || writeFailed_) return false;
  if (nonBlocking_) {
    (void)waiting_.add(bytes);  // the queue of a file has no limit
    // Written out as a full buffer would be; a reader that is slow makes it grow instead.
    if (waiting_.size() >= buffer_.size()) writeWaiting();
    return !writeFailed_;
  }
  while (!bytes.empty()) {
    if (bufferEnd_ == buffer_.size() && !flushBuffer()) {
      writeFailed_ = true;
      return false;
    }
    const size_t room = std::min(bytes.size(), buffer_.size() - bufferEnd_);
    std::copy_n(bytes.data(), room, buffer_.data() + bufferEnd_);
    bufferEnd_ += room;
    bytes.remove_prefix(room);
  }
  return true;
}

void DataFile::clear() {
  fd_.reset();
  mode_ = OpenMode::input;
  sizeAtOpen_ = 0;
  position_ = 0;
  endSeen_ = false;
  readError_ = 0;
  writeFailed_ = false;
  nonBlocking_ = false;
  waiting_.clear();
  putBackCount_ = 0;
  bufferStart_ = 0;
  bufferEnd_ = 0;
}

ErrorNumber deleteFile(const std::string& name) {
  if (name.empty()) return ErrorNumber::kSuccess;
  if (name.find('\0') != std::string::npos) return ErrorNumber::kCannotOpen;
  if (std::remove(name.c_str()) == 0) return ErrorNumber::kSuccess;
  const int error = errno;
  switch (error) {
    case ENOENT:
      return ErrorNumber::kCannotOpen;
    case EACCES:
      return ErrorNumber::kInputOutput;
    case EPERM:
      return ErrorNumber::kNotPermitted;
    default:
      return ErrorNumber::kBadCall;
  }
}

}  // namespace mvex
