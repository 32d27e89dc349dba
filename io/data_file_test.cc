/*
 * Checks DataFile on real files in a scratch directory. It reads to an end fixed by the length
 * measured at open, keeps a read error until close, takes backslashes as slashes and truncates at
 * an output open. It also covers buffered writes across the 8192-byte buffer, put-back order, the
 * failure each bad open or write gives, a FIFO without reader, and deleteFile's mapping of errors.
 * Helpers build byte patterns, drain a file through readByte, find a descriptor by its path, and
 * open as an unprivileged user.
 */
#include "io/data_file.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/scratch_dir.h"
#include "io/unique_fd.h"

namespace mvex {
namespace {

using std::string_literals::operator""s;

// `size` bytes that run through every byte value.
std::string patternBytes(size_t size) {
  std::string bytes(size, '\0');
  // 7 is odd, so any 256 consecutive values of i give every byte value once: i = 0 gives 3, i = 1
  // gives 10, i = 37 gives 262 & 0xFF = 6; NUL bytes are among them.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

// Reads bytes until `count` is 0 or `limit` bytes came; returns them.
std::string readAll(DataFile& file, size_t limit) {
  std::string bytes;
  char c = 0;
  int count = 1;
  // Stops at the limit, at a result other than kSuccess, or at count 0, which marks the end or a
  // read error; the limit lets a test stop at a chosen length.
  while (bytes.size() < limit && file.readByte(c, count) == ErrorNumber::kSuccess && count == 1)
    bytes += c;
  return bytes;
}

TEST(DataFileTest, EndTestTurnsTrueExactlyAfterTheLastByte) {
  ScratchDir dir;
  // Sizes around kBufferSize: 8191 ends inside the first block, 8192 fills it exactly, 8193 needs
  // a second read for its last byte, and 0 is at its end before any read.
  for (size_t size : {0, 1, 5, 8191, 8192, 8193, 20000}) {
    SCOPED_TRACE(size);
    const std::string bytes = patternBytes(size);
    ASSERT_TRUE(writeWholeFile(dir.file("in"), bytes));
    DataFile file;
    ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
    std::string got;
    for (size_t i = 0; i < size; ++i) {
      // atEnd compares the bytes handed out with the length measured at open instead of reading
      // ahead, so it stays false even when the buffer is empty and the next byte needs a new read.
      ASSERT_FALSE(file.atEnd()) << "before read " << i;
      char c = 0;
      int count = 0;
      ASSERT_EQ(ErrorNumber::kSuccess, file.readByte(c, count));
      ASSERT_EQ(1, count);
      got += c;
    }
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(bytes, got);
    // Non-zero starting values show that a read at the end sets both outputs: byte 0 and count 0,
    // with kSuccess.
    char c = 'x';
    int count = 7;
    EXPECT_EQ(ErrorNumber::kSuccess, file.readByte(c, count));
    EXPECT_EQ('\0', c);
    EXPECT_EQ(0, count);
    EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  }
}

TEST(DataFileTest, EndTestHoldsToTheSizeMeasuredAtOpenWhenTheFileGrows) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "abc"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  // The file grows to 6 bytes after the open; atEnd is true after 3 bytes, since the end stays
  // where the open measured it.
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "abcdef"));
  EXPECT_EQ("abc", readAll(file, 3));
  EXPECT_TRUE(file.atEnd());
}

TEST(DataFileTest, EndTestTurnsTrueWhenAShrunkenFileGivesNoMoreBytes) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "0123456789"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  // Cut from 10 to 4 bytes after the open: after 4 bytes position 4 is still below the measured
  // 10, so atEnd stays false until a read gives no byte and marks the end.
  std::filesystem::resize_file(dir.file("in"), 4);
  EXPECT_EQ("0123", readAll(file, 4));
  EXPECT_FALSE(file.atEnd());
  EXPECT_EQ("", readAll(file, 1));
  EXPECT_TRUE(file.atEnd());
}

// The descriptor that has `path` open in this process; -1 when none has.
int descriptorOf(const std::string& name) {
  // The links under /proc/self/fd hold resolved absolute paths, so the name is resolved the same
  // way before comparing; descriptors 0 to 2 are skipped.
  const std::string path = std::filesystem::canonical(name).string();
  for (int fd = 3; fd < 1024; ++fd) {
    char target[4096];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) return fd;
  }
  return -1;
}

TEST(DataFileTest, AReadErrorEndsTheReadingAndIsKeptUntilTheClose) {
  // The open file's descriptor is made to stand for a directory, whose read fails with EISDIR
  // for any user, root included.
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "0123"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  EXPECT_EQ(0, file.readError());
  const int fd = descriptorOf(dir.file("in"));
  ASSERT_GE(fd, 0);
  UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.valid());
  // dup2 puts a directory behind the descriptor number DataFile holds, without DataFile knowing,
  // so its next block read fails with EISDIR.
  ASSERT_EQ(fd, ::dup2(directory.get(), fd));
  EXPECT_EQ("", readAll(file, 1));
  EXPECT_TRUE(file.atEnd());
  EXPECT_EQ(EISDIR, file.readError());
  // Closing an input file succeeds despite the read error, and the close forgets the error, so
  // readError gives 0 afterwards.
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  EXPECT_EQ(0, file.readError());

  // The end of a file is no read error.
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  EXPECT_EQ("0123", readAll(file, 10));
  EXPECT_TRUE(file.atEnd());
  EXPECT_EQ(0, file.readError());
}

TEST(DataFileTest, BackslashInANameActsAsSlash) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  ASSERT_TRUE(writeWholeFile(dir.file("sub/in.hex"), "0000:"));
  DataFile file;
  // Every backslash becomes a slash, so this name reaches sub/in.hex in the scratch directory; the
  // output open below works the same way.
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.path() + "\\sub\\in.hex", OpenMode::input));
  EXPECT_EQ("0000:", readAll(file, 10));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());

  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.path() + "\\sub\\out.hex", OpenMode::output));
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText("ok"));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  EXPECT_EQ("ok", readWholeFile(dir.file("sub/out.hex")));
}

TEST(DataFileTest, OutputOpenTruncatesAnExistingFileAtOnce) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("out"), "old contents"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("out"), OpenMode::output));
  // Truncation happens in the open itself, before any write or close.
  EXPECT_EQ(0u, std::filesystem::file_size(dir.file("out")));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  EXPECT_EQ("", readWholeFile(dir.file("out")));
}

// The s-suffixed literal keeps its NUL byte; the "\r" case shows that a line end adds only the LF,
// with no CR added or dropped.
TEST(DataFileTest, WritesTextBytesUnchangedAndLineEndAsOneLf) {
  const struct {
    std::string text;
    bool lineEnd;
    std::string bytes;
  } kCases[] = {
      {"END", true, "\x45\x4E\x44\x0A"},           {"", true, "\x0A"},   {"", false, ""},
      {"a\r\nb\0c\xFF"s, false, "a\r\nb\0c\xFF"s}, {"\r", true, "\r\n"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text + (c.lineEnd ? " +LF" : ""));
    DataFile file;
    ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("out"), OpenMode::output));
    EXPECT_EQ(ErrorNumber::kSuccess, file.writeText(c.text, c.lineEnd));
    EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
    EXPECT_EQ(c.bytes, readWholeFile(dir.file("out")));
  }
}

TEST(DataFileTest, ManySingleByteWritesReachTheFileInOrder) {
  ScratchDir dir;
  // 3 × 8192 + 17 bytes: each time the buffer is full, the next byte first writes it out. So three
  // full blocks reach the file during the loop, and the last 17 bytes with END and LF reach it at
  // close.
  const std::string bytes = patternBytes(3 * DataFile::kBufferSize + 17);
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("dump.hex"), OpenMode::output));
  for (char c : bytes) ASSERT_EQ(ErrorNumber::kSuccess, file.writeText(std::string(1, c)));
  ASSERT_EQ(ErrorNumber::kSuccess, file.writeText("END", true));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  EXPECT_EQ(bytes + "END\n", readWholeFile(dir.file("dump.hex")));
}

TEST(DataFileTest, DestroyingAnOpenFileWritesOutItsBuffer) {
  ScratchDir dir;
  {
    // Leaving the scope runs the destructor, which closes the file and so writes out the 5
    // buffered bytes.
    DataFile file;
    ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("out"), OpenMode::output));
    ASSERT_EQ(ErrorNumber::kSuccess, file.writeText("kept", true));
  }
  EXPECT_EQ("kept\n", readWholeFile(dir.file("out")));
}

TEST(DataFileTest, ClosedFileRefusesEveryOperationWithBadCall) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "abc"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  EXPECT_EQ(ErrorNumber::kBadCall, file.closeFile());
  EXPECT_FALSE(file.isOpen());
  // Preset values show that a read on a closed file leaves both outputs untouched.
  char c = 'x';
  int count = 7;
  EXPECT_EQ(ErrorNumber::kBadCall, file.readByte(c, count));
  EXPECT_EQ('x', c);
  EXPECT_EQ(7, count);
  EXPECT_EQ(ErrorNumber::kBadCall, file.putBackByte('a'));
  EXPECT_EQ(ErrorNumber::kBadCall, file.writeText("a", true));
  EXPECT_TRUE(file.atEnd());
  // Closed means reusable: the same object opens the file again from its start.
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  EXPECT_EQ("abc", readAll(file, 10));
}

TEST(DataFileTest, OpenOnAnOpenFileGivesBadCallAndKeepsItOpen) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "abc"));
  ASSERT_TRUE(writeWholeFile(dir.file("other"), "keep"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  EXPECT_EQ("a", readAll(file, 1));
  // The check for an open file comes first, so the other file is never opened or truncated, and
  // reading goes on at byte 1.
  EXPECT_EQ(ErrorNumber::kBadCall, file.openFile(dir.file("other"), OpenMode::output));
  EXPECT_EQ("keep", readWholeFile(dir.file("other")));
  EXPECT_EQ("bc", readAll(file, 10));
}

TEST(DataFileTest, InputOpenFailsOnNamesThatCannotBeReadToAnEnd) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("a"), "abc"));
  int pipeFds[2];
  ASSERT_EQ(0, ::pipe(pipeFds));
  // Both pipe ends stay open for the whole test, so the /proc/self/fd name still leads to an open
  // pipe.
  const UniqueFd pipeRead(pipeFds[0]), pipeWrite(pipeFds[1]);
  int master = -1, slave = -1;
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  const UniqueFd ptyMaster(master), ptySlave(slave);
  // Missing, empty and NUL-holding names cannot be opened (the NUL is refused before any open); a
  // pipe and a terminal do open but have no end to seek to, so measuring their length gives
  // kBadCall.
  const struct {
    std::string name;
    ErrorNumber result;
  } kCases[] = {
      {dir.file("missing"), ErrorNumber::kCannotOpen},
      {"", ErrorNumber::kCannotOpen},
      {dir.file("a") + "\0b"s, ErrorNumber::kCannotOpen},
      {"/proc/self/fd/" + std::to_string(pipeRead.get()), ErrorNumber::kBadCall},
      {::ttyname(ptySlave.get()), ErrorNumber::kBadCall},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DataFile file;
    EXPECT_EQ(c.result, file.openFile(c.name, OpenMode::input));
    EXPECT_FALSE(file.isOpen());
  }
}

TEST(DataFileTest, OutputOpenThatCannotWriteFailsInsteadOfOpeningReadOnly) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  ASSERT_TRUE(writeWholeFile(dir.file("a"), "abc"));
  const struct {
    std::string name;
  } kCases[] = {
      {dir.file("sub")},
      {dir.file("missing/out")},
      {dir.file("a/out")},
      {dir.file("a") + "\0b"s},
      {""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DataFile file;
    EXPECT_EQ(ErrorNumber::kCannotOpen, file.openFile(c.name, OpenMode::output));
    EXPECT_FALSE(file.isOpen());
  }
  // The NUL-holding name is refused before any open, so the file a is not truncated.
  EXPECT_EQ("abc", readWholeFile(dir.file("a")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub")));
}

TEST(DataFileTest, OpenRefusesADirectoryForInput) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  // A directory opens for reading at the system level and is then rejected by its kind;
  // awaitsReader stays false, since only an output open can set it.
  for (const std::string& name : {dir.file("sub"), dir.file("sub") + "/", dir.path()}) {
    SCOPED_TRACE(name);
    DataFile file;
    EXPECT_EQ(ErrorNumber::kCannotOpen, file.openFile(name, OpenMode::input));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.awaitsReader());
  }
}

TEST(DataFileTest, ATerminalDeviceIsWrittenAsAnyFile) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  const UniqueFd ptyMaster(master), ptySlave(slave);
  // The master is non-blocking so the read loop never hangs: up to 200 tries with 5 ms pauses,
  // about one second, until the written 1 shows up.
  ASSERT_EQ(0, ::fcntl(master, F_SETFL, O_NONBLOCK));
  for (const std::string& name :
       {std::string(::ttyname(ptySlave.get())), "/proc/self/fd/" + std::to_string(slave)}) {
    SCOPED_TRACE(name);
    DataFile file;
    // A terminal is not a regular file, so the output stays non-blocking and the 9 bytes wait in
    // the queue until closeFile writes them out.
    ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(name, OpenMode::output));
    EXPECT_EQ(ErrorNumber::kSuccess, file.writeText("0000: 01\n"));
    EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
    std::string got;
    char buffer[64];
    for (int tries = 0; tries < 200 && got.find('1') == std::string::npos; ++tries) {
      const ssize_t count = ::read(master, buffer, sizeof buffer);
      if (count > 0) got.append(buffer, static_cast<size_t>(count));
      if (count <= 0) ::usleep(5000);
    }
    EXPECT_NE(std::string::npos, got.find("0000: 01")) << got;
  }
}

TEST(DataFileTest, AFifoWithoutAReaderIsNotOpenedButAwaitsOne) {
  ScratchDir dir;
  const std::string fifo = dir.file("listing.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  DataFile file;
  // A non-blocking write open of a FIFO with no reader fails with ENXIO, which sets awaitsReader.
  EXPECT_EQ(ErrorNumber::kCannotOpen, file.openFile(fifo, OpenMode::output));
  EXPECT_TRUE(file.awaitsReader());
  // Each open starts by clearing awaitsReader, so a failure for another reason resets it.
  EXPECT_EQ(ErrorNumber::kCannotOpen, file.openFile(dir.file("no/such"), OpenMode::output));
  EXPECT_FALSE(file.awaitsReader()) << "only a FIFO waits for its reader";
  // The reader opens without blocking, so it does not wait for a writer; once it exists, the
  // writer's open succeeds.
  const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(ErrorNumber::kSuccess, file.openFile(fifo, OpenMode::output));
  EXPECT_FALSE(file.awaitsReader());
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
}

// An output open of `path` as a normal user: the test's own when it is one, else in a child
// that runs as nobody (root may write any file). The open's result; `stayedOpen` whether the
// file was open afterwards.
ErrorNumber openForOutputAsNormalUser(const std::string& path, bool& stayedOpen) {
  if (::geteuid() != 0) {
    DataFile file;
    const ErrorNumber result = file.openFile(path, OpenMode::output);
    stayedOpen = file.isOpen();
    return result;
  }
  // The exit status carries the result plus 100 when the file stayed open: kCannotOpen, 2, with
  // the file closed exits with 2, which decodes as 2 % 100 = 2, and 2 >= 100 is false.
  constexpr int kStayedOpen = 100;
  const pid_t child = ::fork();
  if (child == 0) {
    // Groups are dropped before the gid and the gid is set before the uid, since after setuid the
    // child could no longer change them; status 99 is read as the switch having failed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    DataFile file;
    const ErrorNumber result = file.openFile(path, OpenMode::output);
    ::_exit(static_cast<int>(result) + (file.isOpen() ? kStayedOpen : 0));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 99) {
    ADD_FAILURE() << "the open as nobody did not run";
    // kSuccess is returned so that the caller's expectation of a failed open fails as well.
    return ErrorNumber::kSuccess;
  }
  stayedOpen = WEXITSTATUS(status) >= kStayedOpen;
  return static_cast<ErrorNumber>(WEXITSTATUS(status) % kStayedOpen);
}

TEST(DataFileTest, OutputOpenOfAReadOnlyFileFailsAndKeepsItsContents) {
  ScratchDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));  // nobody may reach the file, not write it
  ASSERT_TRUE(writeWholeFile(dir.file("ro"), "abc"));
  ASSERT_EQ(0, ::chmod(dir.file("ro").c_str(), 0444));
  bool stayedOpen = true;
  EXPECT_EQ(ErrorNumber::kCannotOpen, openForOutputAsNormalUser(dir.file("ro"), stayedOpen));
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ("abc", readWholeFile(dir.file("ro")));
}

TEST(DataFileTest, WritingAnInputFileGivesInputOutputAndLeavesItUnchanged) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "abc"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  // put refuses every byte of an input file, so text or a lone line end gives kInputOutput, while
  // empty text without a line end writes nothing and succeeds.
  EXPECT_EQ(ErrorNumber::kInputOutput, file.writeText("x"));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.writeText("", true));
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText(""));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  EXPECT_EQ("abc", readWholeFile(dir.file("in")));
}

TEST(DataFileTest, CloseReportsAWriteOutThatFailed) {
  // /dev/full takes the bytes into the buffer and refuses them when it is written out.
  DataFile file;
  // /dev/full is a device, not a regular file, so the output stays non-blocking; the 4 bytes stay
  // queued below the 8192-byte write-out mark until close writes them and the device refuses.
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile("/dev/full", OpenMode::output));
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText("END", true));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.closeFile());
  EXPECT_FALSE(file.isOpen());
}

TEST(DataFileTest, FailedWriteOutIsReportedByThatWriteAndEveryLaterOne) {
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile("/dev/full", OpenMode::output));
  // 8193 bytes reach the 8192-byte mark, so the write-out happens inside this write and its
  // failure shows at once; from then on the file counts as failed and refuses even one byte.
  EXPECT_EQ(ErrorNumber::kInputOutput, file.writeText(std::string(DataFile::kBufferSize + 1, 'x')));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.writeText("y"));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.closeFile());
  // The next open starts afresh.
  ScratchDir dir;
  // The close cleared the failure, so a fresh open writes normally.
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("out"), OpenMode::output));
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText("y"));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
}

TEST(DataFileTest, GivenBackBytesComeFirstNewestFirstUpToFour) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), ""));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  EXPECT_TRUE(file.atEnd());
  // The store holds 4 bytes: the fifth is refused with kInputOutput and not stored, and the bytes
  // come back last given first, so "abcd" reads as "dcba".
  for (char c : std::string("abcd")) ASSERT_EQ(ErrorNumber::kSuccess, file.putBackByte(c));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.putBackByte('e'));
  EXPECT_FALSE(file.atEnd());
  EXPECT_EQ("dcba", readAll(file, 10));
  EXPECT_TRUE(file.atEnd());
}

TEST(DataFileTest, GivenBackBytesComeBeforeTheRestOfTheFile) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("in"), "123"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("in"), OpenMode::input));
  EXPECT_EQ("1", readAll(file, 1));
  // A given-back byte need not be the one read: x comes before the rest, 23.
  ASSERT_EQ(ErrorNumber::kSuccess, file.putBackByte('x'));
  EXPECT_EQ("x23", readAll(file, 10));
}

TEST(DataFileTest, WritingDropsGivenBackBytes) {
  ScratchDir dir;
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("out"), OpenMode::output));
  // An output file accepts a given-back byte, but writing drops it; reads of an output file give
  // no byte, and atEnd stays false for output.
  ASSERT_EQ(ErrorNumber::kSuccess, file.putBackByte('x'));
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText("a"));
  EXPECT_EQ("", readAll(file, 1));
  EXPECT_FALSE(file.atEnd());
}

TEST(DeleteFileTest, MapsEachFailureToItsNumber) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("a"), "abc"));
  std::filesystem::create_directory(dir.file("sub"));
  ASSERT_TRUE(writeWholeFile(dir.file("sub/f"), "f"));
  // The empty name succeeds without removing anything, and a NUL byte is refused before any
  // removal. Backslashes are not turned into slashes here, so that name does not exist. A regular
  // file as parent and a non-empty directory both fail with errors other than ENOENT, EACCES and
  // EPERM, hence kBadCall.
  const struct {
    std::string name;
    ErrorNumber result;
  } kCases[] = {
      {"", ErrorNumber::kSuccess},
      {dir.file("missing"), ErrorNumber::kCannotOpen},
      {dir.file("a") + "\0b"s, ErrorNumber::kCannotOpen},
      {dir.path() + "\\sub\\f", ErrorNumber::kCannotOpen},
      {dir.file("a/x"), ErrorNumber::kBadCall},
      {dir.file("sub"), ErrorNumber::kBadCall},
      // /proc refuses every removal: EPERM for root, EACCES for anyone else.
      {"/proc/version", ::geteuid() == 0 ? ErrorNumber::kNotPermitted : ErrorNumber::kInputOutput},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, deleteFile(c.name));
  }
  EXPECT_EQ("abc", readWholeFile(dir.file("a")));
  EXPECT_EQ("f", readWholeFile(dir.file("sub/f")));
}

TEST(DeleteFileTest, RemovesAnExistingFile) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("mvexterm.tmpbytes"), "x"));
  EXPECT_EQ(ErrorNumber::kSuccess, deleteFile(dir.file("mvexterm.tmpbytes")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("mvexterm.tmpbytes")));
  // Removing the same file again finds none: kCannotOpen.
  EXPECT_EQ(ErrorNumber::kCannotOpen, deleteFile(dir.file("mvexterm.tmpbytes")));
}

}  // namespace
}  // namespace mvex
