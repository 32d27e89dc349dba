#include "app/upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/channels.h"
#include "app/load_progress.h"
#include "app/scripted_parts.h"
#include "io/data_file.h"
#include "io/scratch_dir.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The board's echo of what was sent: every byte as it is, a CR as CR LF.
std::string echoOf(std::string_view sent) {
  std::string echo;
  for (const char byte : sent) echo += byte == '\r' ? "\r\n" : std::string(1, byte);
  return echo;
}

class UploadTest : public testing::Test {
 protected:
  // Opens `content` on channel 2 and starts an upload of it at the test's clock time.
  void startWith(const std::string& content, int32_t delayMs, const UploadPace& pace) {
    const std::string path = scratch_.file("prog.hex");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    if (file_.isOpen()) (void)file_.closeFile();
    ASSERT_EQ(ErrorNumber::kSuccess, file_.openFile(path, OpenMode::input));
    line_.sent.clear();
    terminal_.shown.clear();
    echoed_ = 0;
    upload_.start(delayMs, pace, 0, "prog.hex");
  }
  // One pass at the test's clock time `at` after the start.
  void advanceAt(Clock::duration at) { upload_.advance(start_ + at, false, channels_); }
  // The board echoes everything sent since its last echo, in one block.
  void echoAll() {
    upload_.takeEcho(echoOf(line_.sent.substr(echoed_)), channels_);
    echoed_ = line_.sent.size();
  }

  ScratchDir scratch_;
  ScriptedTerminal terminal_;
  ScriptedLine line_;
  DataFile file_;
  Channels channels_{line_, file_, terminal_};
  Upload upload_;
  const TimePoint start_ = Clock::now();
  size_t echoed_ = 0;
};

TEST_F(UploadTest, TheNextStepIsDueOneDelayAfterTheLastByteWentOutNeverSooner) {
  startWith("0000: 41\n", 20, {});
  advanceAt(milliseconds(0));  // the first byte goes at once
  EXPECT_EQ("0", line_.sent);
  ASSERT_TRUE(upload_.dueAt());
  EXPECT_EQ(start_ + milliseconds(20), *upload_.dueAt());
  advanceAt(milliseconds(19));
  EXPECT_EQ("0", line_.sent);
  // A pass that runs 10 ms late sends the byte, and the next one a whole delay after it.
  advanceAt(milliseconds(30));
  EXPECT_EQ("00", line_.sent);
  EXPECT_EQ(start_ + milliseconds(50), *upload_.dueAt());
}

TEST_F(UploadTest, UnpacedStepsAreDueAtOnceAndAStoppedUploadIsNeverDue) {
  for (const int delay : {-5, -1}) {
    SCOPED_TRACE(delay);
    startWith("0000: 41\n", delay, {});
    advanceAt(milliseconds(0));
    ASSERT_TRUE(upload_.dueAt());
    EXPECT_LE(*upload_.dueAt(), start_);
    for (int i = 0; i < 20 && upload_.running(); ++i) advanceAt(milliseconds(0));
    EXPECT_EQ("0000: 41\r", line_.sent);
    EXPECT_EQ(UploadEnd::kDone, upload_.end());
    startWith("0000: 41\n", delay, {});
    upload_.stop(channels_);
    EXPECT_FALSE(upload_.dueAt());
  }
}

TEST_F(UploadTest, EchoPacingSendsWhileTheWindowHasRoomAndEndsWithTheLastEcho) {
  const struct {
    int window;
    std::string afterFirstRound;
  } kCases[] = {{1, "0"}, {3, "000"}, {16, "0000: 41\r"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.window);
    startWith("0000: 41\r\n", 20, {true, c.window, 1});
    advanceAt(milliseconds(0));
    EXPECT_EQ(c.afterFirstRound, line_.sent);
    advanceAt(milliseconds(0));  // a full window waits for the echo
    EXPECT_EQ(c.afterFirstRound, line_.sent);
    for (int i = 0; i < 20 && upload_.running(); ++i) {
      echoAll();
      advanceAt(milliseconds(i));
    }
    EXPECT_EQ("0000: 41\r", line_.sent);
    EXPECT_EQ(UploadEnd::kDone, upload_.end());
    EXPECT_EQ(9, upload_.sent());
    EXPECT_EQ("", terminal_.shown);
  }
}

TEST_F(UploadTest, TheLoadIsDoneOnlyWithTheLastEchoAndTheAnswerAfterItIsNotChecked) {
  startWith("0000: 41\nEND\n", 20, {true, 64, 1});
  advanceAt(milliseconds(0));
  ASSERT_EQ("0000: 41\rEND\r", line_.sent);
  EXPECT_TRUE(upload_.lastByteWent(channels_));
  upload_.takeEcho("0000: 41\r\nEND", channels_);
  EXPECT_TRUE(upload_.running());  // the last line end's echo is still owed
  upload_.takeEcho("\r\nLoaded 1 bytes\r\n> ", channels_);
  EXPECT_EQ(UploadEnd::kDone, upload_.end());
  EXPECT_EQ("", terminal_.shown);
}

TEST_F(UploadTest, AnyByteThatIsNotTheEchoDueStopsTheUploadWhateverReadItCameIn) {
  const struct {
    std::string name;
    std::vector<std::string> blocks;
    std::string line;
  } kCases[] = {
      {"wrong",
       {"0x"},
       "Upload stopped at byte 2: the board sent \"x\" where the echo of \"1\" was due."},
      {"doubled in one read",
       {"00"},
       "Upload stopped at byte 2: the board sent \"0\" where the echo of \"1\" was due."},
      {"doubled in the next read",
       {"0", "0"},
       "Upload stopped at byte 2: the board sent \"0\" where the echo of \"1\" was due."},
      {"noise",
       {"0\x07"},
       "Upload stopped at byte 2: the board sent 0x07 where the echo of \"1\" was due."},
      {"warning with the echo",
       {"0Warning: queue\r\n"},
       "Upload stopped at byte 2: the board sent \"W\" where the echo of \"1\" was due."},
      {"a line end too soon",
       {"01\r"},
       "Upload stopped at byte 3: the board sent 0x0D where the echo of \"2\" was due."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    startWith("0123: 41\n", 20, {true, 4, 1});
    advanceAt(milliseconds(0));
    for (const std::string& block : c.blocks) upload_.takeEcho(block, channels_);
    EXPECT_EQ(UploadEnd::kUnexpected, upload_.end());
    EXPECT_TRUE(upload_.failed());
    EXPECT_EQ("\n" + c.line + "\n", terminal_.shown);
    advanceAt(milliseconds(100));
    EXPECT_EQ("0123", line_.sent);  // nothing more after it
  }
}

TEST_F(UploadTest, AByteThatCameWhileNoEchoWasAwaitedIsComparedWithTheNextByteSent) {
  startWith("01\n", 20, {true, 1, 1});
  advanceAt(milliseconds(0));
  upload_.takeEcho("0Warning\r\n", channels_);  // the warning came before byte 2 went out
  EXPECT_TRUE(upload_.running());
  advanceAt(milliseconds(0));
  EXPECT_EQ("01", line_.sent);
  EXPECT_EQ(UploadEnd::kUnexpected, upload_.end());
  EXPECT_EQ("\nUpload stopped at byte 2: the board sent \"W\" where the echo of \"1\" was due.\n",
            terminal_.shown);
}

TEST_F(UploadTest, ABoardThatNeverEchoedGetsTheRestAtTheDelayAndItIsSaidOnce) {
  startWith("0000\n", 5, {true, 1, 0.05});
  advanceAt(milliseconds(0));
  EXPECT_EQ("0", line_.sent);
  ASSERT_TRUE(upload_.dueAt());
  EXPECT_EQ(start_ + milliseconds(50), *upload_.dueAt());
  advanceAt(milliseconds(49));
  EXPECT_EQ("0", line_.sent);
  for (int ms = 50; ms < 200 && upload_.running(); ms += 5) advanceAt(milliseconds(ms));
  EXPECT_EQ("0000\r", line_.sent);
  EXPECT_EQ(UploadEnd::kDone, upload_.end());
  // The scripted terminal's cursor is never at the start of a row: the line begins a new one.
  EXPECT_EQ("\nNo echo from the board; the Load goes on at 5 ms a byte.\n", terminal_.shown);
}

TEST_F(UploadTest, OnceTheBoardEchoedALateEchoIsAwaitedAndSaidOnceNeverAFallback) {
  startWith("00\n", 5, {true, 1, 1});
  advanceAt(seconds(0));
  echoAll();  // the board echoes: from now on it is only ever slow
  advanceAt(seconds(0));
  ASSERT_EQ("00", line_.sent);
  advanceAt(milliseconds(999));
  EXPECT_EQ("", terminal_.shown);
  advanceAt(seconds(1));
  advanceAt(seconds(50));  // with no patience (at the terminal) it waits for ever
  EXPECT_TRUE(upload_.running());
  EXPECT_FALSE(upload_.dueAt());
  EXPECT_EQ("00", line_.sent);
  echoAll();
  advanceAt(seconds(51));
  EXPECT_EQ("00\r", line_.sent);
  // The next late echo is not said again.
  advanceAt(seconds(60));
  echoAll();
  advanceAt(seconds(60));
  EXPECT_EQ(UploadEnd::kDone, upload_.end());
  EXPECT_EQ("\nWaiting for the board's echo of byte 2...\n", terminal_.shown);
}

TEST_F(UploadTest, WithAPatienceAnEchoNeverComingStopsTheUploadNamingTheByte) {
  const struct {
    std::string content;
    int echoes;  ///< the board's echoes before it falls silent
    std::string lines;
  } kCases[] = {
      {"0000\n", 2,
       "\nWaiting for the board's echo of byte 3...\n"
       "\nUpload stopped: no echo of byte 3 from the board.\n"},
      {"0000\n", 4,  // the last line end is lost: the Load is not done
       "\nWaiting for the board's echo of byte 5...\n"
       "\nUpload stopped: no echo of byte 5 from the board.\n"},
  };
  // (The scripted terminal's cursor is never at the start of a row: each line begins a new one.)
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.echoes);
    startWith(c.content, 20, {true, 1, 1});
    upload_.setEchoPatience(seconds(10));
    advanceAt(seconds(0));
    for (int i = 0; i < c.echoes; ++i) {
      upload_.takeEcho(line_.sent.substr(i, 1), channels_);
      advanceAt(seconds(0));
    }
    ASSERT_TRUE(upload_.dueAt());
    EXPECT_EQ(start_ + seconds(1), *upload_.dueAt());
    advanceAt(seconds(1));
    EXPECT_EQ(start_ + seconds(10), *upload_.dueAt());
    advanceAt(milliseconds(9999));
    EXPECT_TRUE(upload_.running());
    advanceAt(seconds(10));
    EXPECT_EQ(UploadEnd::kNoEcho, upload_.end());
    EXPECT_TRUE(upload_.failed());
    EXPECT_EQ(c.lines, terminal_.shown);
  }
}

TEST_F(UploadTest, AReadErrorOfTheFileIsAFailedLoadNeverItsEnd) {
  // The descriptor the upload reads is made to stand for a directory, whose read fails even
  // for root.
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo);
    startWith("0000: 41\n", 20, {echo, 4, 1});
    const std::string path = std::filesystem::canonical(scratch_.file("prog.hex")).string();
    int fileFd = -1;
    for (int fd = 3; fd < 1024 && fileFd < 0; ++fd) {
      char target[4096];
      const ssize_t length =
          ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
      if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) fileFd = fd;
    }
    ASSERT_GE(fileFd, 0);
    const int directory = ::open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(fileFd, ::dup2(directory, fileFd));
    (void)::close(directory);
    for (int ms = 0; ms < 100 && upload_.running(); ms += 20) advanceAt(milliseconds(ms));
    EXPECT_EQ(UploadEnd::kReadError, upload_.end());
    EXPECT_TRUE(upload_.failed());
    EXPECT_EQ("", line_.sent);
    EXPECT_EQ("\nprog.hex: read error (Is a directory).\n", terminal_.shown);
    EXPECT_FALSE(file_.isOpen());
  }
}

TEST(LoadProgressTest, ShowsTheBarTheBytesTheRateAndTheTimeLeft) {
  using std::chrono::seconds;
  const struct {
    int64_t done;
    int64_t total;
    seconds elapsed;
    std::string text;
  } kCases[] = {
      {100, 1000, seconds(0), ""},  // the rate cannot be told yet
      {0, 1000, seconds(5), ""},
      {100, 0, seconds(5), ""},
      {500, 1000, seconds(5),
       "Load [##########          ] 500 of 1000 bytes, 100 bytes/s, 5 s left"},
      {14080, 56325, seconds(15),
       "Load [####                ] 14080 of 56325 bytes, 939 bytes/s, 45 s left"},
      {2000, 1000, seconds(2),
       "Load [####################] 1000 of 1000 bytes, 500 bytes/s, 0 s left"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, loadProgressText(c.done, c.total, c.elapsed));
  }
}

TEST(LoadStatusTest, ShowsTheBytesTheRateAndTheTimeLeftInAShortLine) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const struct {
    int64_t done;
    int64_t total;
    Clock::duration elapsed;
    std::string text;
  } kCases[] = {
      {1, 56325, milliseconds(0), "Load: 1 of 56325 bytes"},  // the rate cannot be told yet
      {300, 56325, milliseconds(999), "Load: 300 of 56325 bytes"},
      {0, 1000, seconds(5), "Load: 0 of 1000 bytes"},
      {700, 0, seconds(5), "Load: 700 bytes"},  // a size not known
      {14080, 56325, seconds(15), "Load: 14080 of 56325 bytes, 939 bytes/s, 0:45 left"},
      {500, 56325, seconds(10), "Load: 500 of 56325 bytes, 50 bytes/s, 18:37 left"},
      {50, 56325, seconds(10), "Load: 50 of 56325 bytes, 5 bytes/s, 3:07:35 left"},
      {2000, 1000, seconds(2), "Load: 1000 of 1000 bytes, 500 bytes/s, 0:00 left"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, loadStatusText(c.done, c.total, c.elapsed));
  }
}

}  // namespace
}  // namespace mvex
