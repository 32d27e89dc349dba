#ifndef MVEX_IO_DATA_FILE_H_
#define MVEX_IO_DATA_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/error_number.h"
#include "io/pending_bytes.h"
#include "io/unique_fd.h"

namespace mvex {

/// How a `DataFile` is opened: read from the start, or created and written from length 0.
enum class OpenMode { input, output };

/// A disk file read or written byte by byte through an 8192-byte buffer: the file a Load sends
/// and the file a Dump fills. Either closed or open; closing makes it reusable.
class DataFile {
 public:
  /// Size of the buffer between the file and the single-byte reads and writes.
  static constexpr size_t kBufferSize = 8192;
  /// Most bytes the put-back store holds.
  static constexpr int kPutBackSize = 4;

  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  /// Closes the file if it is still open, writing out what its buffer holds.
  ~DataFile();

  /// Opens `name`, with every backslash taken as a slash. `input` measures the length once and
  /// reads from byte 0; `output` creates the file or truncates it to 0 bytes and must be able to
  /// write it. 0 on success; 1 when already open (the open file stays untouched) or when an input
  /// file's length cannot be measured (pipe, terminal); 2 when the name cannot be opened in that
  /// mode (also a name holding a 0x00 byte and a directory for `input`; a FIFO without a
  /// reader for `output`, see awaitsReader). On failure the `DataFile` stays closed. An
  /// `output` file that is not a regular file (a FIFO, a device) stays non-blocking: see
  /// writeWaitFd and writeOut.
  [[nodiscard]] ErrorNumber openFile(const std::string& name, OpenMode mode);

  /// True after an `output` openFile failed only because the name is a FIFO that has no
  /// reader yet: the same open succeeds once a reader opened it (even while that reader still
  /// waits in its own open). False after any other open.
  [[nodiscard]] bool awaitsReader() const { return awaitsReader_; }

  /// Reads the next byte: a given-back byte first, else one from the file. At the end of the
  /// file, on a read error or for an `output` file: `dest` 0, `count` 0, result 0. Not open: 1,
  /// `dest` and `count` untouched.
  [[nodiscard]] ErrorNumber readByte(char& dest, int& count);

  /// True when not open, or for `input` when no byte is given back and either the length
  /// measured at open has been read or a read found no byte. False for `output`.
  bool atEnd();

  /// The errno of the read that ended an `input` file's reading early (its end then stands for
  /// a read error, not the file's end); 0 when no read failed since the open (closing forgets
  /// it).
  [[nodiscard]] int readError() const { return readError_; }

  /// Gives `byte` back so that the next `readByte` returns it first. 1 when not open; 3 when
  /// four bytes are already held (nothing is stored).
  [[nodiscard]] ErrorNumber putBackByte(char byte);

  /// Drops given-back bytes, then writes the bytes of `text` unchanged and, when `lineEnd`, one
  /// LF. 1 when not open (nothing written); 3 when the file did not take every byte: an `input`
  /// file, or a write-out of the buffer that failed. After a failed write-out every later write
  /// gives 3 too, so the file never holds a gap in the middle of what was written.
  [[nodiscard]] ErrorNumber writeText(std::string_view text, bool lineEnd = false);

  /// Writes out the buffer and closes the file; the `DataFile` is closed and reusable whatever
  /// the result. A pipe or device gets one last write-out without blocking; what it does not
  /// take then is dropped and counts as a failed write. 1 when not open; 3 when any write since
  /// the open failed or the final write-out failed; 0 otherwise.
  [[nodiscard]] ErrorNumber closeFile();

  /// True between a successful `openFile` and `closeFile`.
  bool isOpen() const { return fd_.valid(); }

  /// The descriptor to wait on for room (POLLOUT) while written bytes wait because the file
  /// took no more without blocking; -1 when nothing waits (also after a failed write, and for
  /// every regular file, which is written as it fills).
  [[nodiscard]] int writeWaitFd() const;

  /// Hands the file every written byte it takes now without blocking and keeps the rest for a
  /// later call; a regular file takes its whole buffer. ErrorNumber::kSuccess when nothing
  /// failed (bytes may still wait: see writeWaitFd); ErrorNumber::kInputOutput when a write
  /// failed, now or before (the bytes not written are dropped, as writeText says), or when the
  /// file is not open for `output`.
  [[nodiscard]] ErrorNumber writeOut();

  /// Written bytes that wait for a slow file (a pipe) to take them.
  [[nodiscard]] size_t waitingBytes() const { return waiting_.size(); }

 private:
  bool fillBuffer();
  bool flushBuffer();
  void writeWaiting();
  bool put(std::string_view bytes);
  void clear();

  UniqueFd fd_;
  OpenMode mode_ = OpenMode::input;
  int64_t sizeAtOpen_ = 0;
  int64_t position_ = 0;  // bytes of the file handed out by readByte so far
  bool endSeen_ = false;
  int readError_ = 0;
  bool writeFailed_ = false;
  bool awaitsReader_ = false;
  // Output to a pipe or device is written without blocking; what it has not taken yet waits
  // in waiting_, which grows as needed, so that a slow reader loses nothing.
  bool nonBlocking_ = false;
  PendingBytes waiting_{SIZE_MAX};
  std::array<char, kPutBackSize> putBack_{};
  int putBackCount_ = 0;
  // Input: bytes [bufferStart_, bufferEnd_) are read but not yet handed out.
  // Output: bytes [0, bufferEnd_) are written but not yet handed to the file.
  size_t bufferStart_ = 0;
  size_t bufferEnd_ = 0;
  std::array<char, kBufferSize> buffer_{};
};

/// Removes the file `name` (unchanged: backslashes stay). 0 on success and for the empty name;
/// 2 when there is no such file (also a name holding a 0x00 byte); 3 when access is denied;
/// 8 when the removal is not permitted; 1 for any other failure. The file stays on failure.
[[nodiscard]] ErrorNumber deleteFile(const std::string& name);

}  // namespace mvex

#endif  // MVEX_IO_DATA_FILE_H_
