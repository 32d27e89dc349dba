// A dump file that is a pipe: written without blocking, with what the reader has not taken yet
// kept for later, so that the program's one wait can watch it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "io/data_file.h"
#include "io/scratch_dir.h"
#include "io/unique_fd.h"

namespace mvex {
namespace {

constexpr size_t kPipeFull = 65536;  // what a Linux pipe holds by default

// A FIFO with a reader that takes nothing until the test reads it.
struct Fifo {
  ScratchDir dir;
  std::string path = dir.file("listing.fifo");
  UniqueFd reader;
  Fifo() {
    if (::mkfifo(path.c_str(), 0600) == 0) {
      reader.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
  // Everything the pipe holds now.
  std::string take() {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(reader.get(), buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }
};

std::string listing(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "0123456789ABCDEF"[i % 16];
  return text;
}

TEST(DataFilePipeTest, AFullPipeNeitherBlocksNorLosesBytesAndIsWaitedOnForRoom) {
  Fifo fifo;
  ASSERT_TRUE(fifo.reader.valid());
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(fifo.path, OpenMode::output));
  const std::string text = listing(3 * kPipeFull);
  EXPECT_EQ(ErrorNumber::kSuccess,
            file.writeText(text));  // returns although the pipe takes a third of it
  ASSERT_GE(file.writeWaitFd(), 0);
  std::string got;
  for (int rounds = 0; rounds < 100 && file.writeWaitFd() >= 0; ++rounds) {
    got += fifo.take();
    pollfd room{file.writeWaitFd(), POLLOUT, 0};
    ASSERT_EQ(1, ::poll(&room, 1, 1000));
    EXPECT_EQ(ErrorNumber::kSuccess, file.writeOut());
  }
  EXPECT_EQ(-1, file.writeWaitFd());
  got += fifo.take();  // room for the last line, which close writes out
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText("END", true));
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
  got += fifo.take();
  EXPECT_EQ(text.size() + 4, got.size());
  EXPECT_TRUE(got == text + "END\n") << "the pipe holds other bytes than were written";
}

TEST(DataFilePipeTest, ClosingWhileThePipeHoldsNoRoomReportsTheBytesNotWritten) {
  Fifo fifo;
  ASSERT_TRUE(fifo.reader.valid());
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(fifo.path, OpenMode::output));
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText(listing(2 * kPipeFull)));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.closeFile());
  EXPECT_EQ(kPipeFull, fifo.take().size());
}

TEST(DataFilePipeTest, APipeWithoutReaderFailsTheWriteAndIsNoLongerWaitedOn) {
  Fifo fifo;
  ASSERT_TRUE(fifo.reader.valid());
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(fifo.path, OpenMode::output));
  fifo.reader.reset();
  // SIGPIPE is ignored by the program; the unit test binary sees EPIPE only when it is too.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, ::sigaction(SIGPIPE, &ignore, &saved));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.writeText(listing(2 * DataFile::kBufferSize)));
  EXPECT_EQ(ErrorNumber::kInputOutput, file.writeOut());
  EXPECT_EQ(-1, file.writeWaitFd());
  EXPECT_EQ(ErrorNumber::kInputOutput, file.closeFile());
  (void)::sigaction(SIGPIPE, &saved, nullptr);
}

TEST(DataFilePipeTest, ARegularFileIsWrittenAsItFillsAndNeverWaitedOn) {
  ScratchDir dir;
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("out.hex"), OpenMode::output));
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeText(listing(3 * DataFile::kBufferSize)));
  EXPECT_EQ(-1, file.writeWaitFd());
  EXPECT_EQ(ErrorNumber::kSuccess, file.writeOut());
  struct stat status {};
  ASSERT_EQ(0, ::stat(dir.file("out.hex").c_str(), &status));
  EXPECT_EQ(static_cast<off_t>(3 * DataFile::kBufferSize), status.st_size);
  EXPECT_EQ(ErrorNumber::kSuccess, file.closeFile());
}

}  // namespace
}  // namespace mvex
