#include "app/upload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/load_progress.h"
#include "app/scripted_parts.h"
#include "io/scratch_dir.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;

class UploadTest : public testing::Test {
 protected:
  // Opens `content` on channel 2 and starts an upload of it.
  void startWith(const std::string& content, int32_t delayMs, const UploadPace& pace) {
    const std::string path = scratch_.file("prog.hex");
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(ErrorNumber::kSuccess, file_.openFile(path, OpenMode::input));
    upload_.start(delayMs, pace);
  }
  // Runs the steps that are due now (as the terminal loop would) until none is.
  void stepWhileDue() {
    for (int i = 0; i < 1000 && upload_.due(false); ++i) {
      upload_.uploadStep(channels_);
      upload_.scheduleNext(true);
    }
  }

  ScratchDir scratch_;
  ScriptedTerminal terminal_;
  ScriptedLine line_;
  DataFile file_;
  Channels channels_{line_, file_, terminal_};
  Upload upload_;
};

TEST_F(UploadTest, TheNextStepIsDueOneDelayAfterTheLastByteWentOutNeverSooner) {
  startWith("0000: 41\n", 20, {});
  const TimePoint before = Clock::now();
  upload_.uploadStep(channels_);
  const TimePoint after = Clock::now();
  upload_.scheduleNext(true);
  ASSERT_TRUE(upload_.dueAt());
  EXPECT_GE(*upload_.dueAt(), before + milliseconds(20));
  EXPECT_LE(*upload_.dueAt(), after + milliseconds(20));
  // A step that runs 10 ms late is followed by the next one a whole delay later, not 10 ms
  // sooner.
  std::this_thread::sleep_for(milliseconds(30));
  const TimePoint late = Clock::now();
  upload_.uploadStep(channels_);
  upload_.scheduleNext(true);
  EXPECT_GE(*upload_.dueAt(), late + milliseconds(20));
  EXPECT_EQ("00", line_.sent);
}

TEST_F(UploadTest, UnpacedAndKeyStepsAreScheduledAsBefore) {
  const struct {
    int delay;
    bool keys;
    bool due;  ///< due at once (else: no clock deadline)
  } kCases[] = {{-5, true, true}, {-1, false, true}, {-1, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.delay);
    startWith("0000: 41\n", c.delay, {});
    upload_.uploadStep(channels_);
    upload_.scheduleNext(c.keys);
    EXPECT_EQ(c.due, upload_.dueAt().has_value());
    if (c.due) {
      EXPECT_LE(*upload_.dueAt(), Clock::now());
    }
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
    line_.sent.clear();
    startWith("0000: 41\r\n", 20, {true, c.window, 1});
    stepWhileDue();
    EXPECT_EQ(c.afterFirstRound, line_.sent);
    // The board echoes what came (a CR as CR LF); every echo makes room for the next bytes.
    size_t echoed = 0;
    for (int i = 0; i < 20 && upload_.running(); ++i) {
      std::string echo;
      for (const char byte : line_.sent.substr(echoed))
        echo += byte == '\r' ? "\r\n" : std::string(1, byte);
      echoed = line_.sent.size();
      upload_.takeEcho(echo, channels_);
      stepWhileDue();
    }
    EXPECT_EQ("0000: 41\r", line_.sent);
    EXPECT_EQ(UploadEnd::kDone, upload_.end());
    EXPECT_EQ(9, upload_.sent());
  }
}

TEST_F(UploadTest, AWrongEchoStopsTheUploadWithOneLine) {
  const struct {
    std::string echo;
    std::string line;
  } kCases[] = {
      {"0x", "\nUpload stopped: the board echoed \"x\" for \"0\" at byte 2.\n"},
      {"0\x07", "\nUpload stopped: the board echoed 0x07 for \"0\" at byte 2.\n"},
      {"00\x0d", "\nUpload stopped: the board echoed 0x0D for \"0\" at byte 3.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    terminal_.shown.clear();
    line_.sent.clear();
    startWith("0000: 41\n", 20, {true, 4, 1});
    stepWhileDue();
    upload_.takeEcho(c.echo, channels_);
    EXPECT_EQ(UploadEnd::kWrongEcho, upload_.end());
    EXPECT_EQ(c.line, terminal_.shown);
    stepWhileDue();
    EXPECT_EQ("0000", line_.sent);  // nothing more after the wrong echo
  }
}

TEST_F(UploadTest, NoEchoInTimeSendsTheRestAtTheDelayAndSaysSoOnce) {
  startWith("0000\n", 5, {true, 1, 0.05});
  stepWhileDue();
  EXPECT_EQ("0", line_.sent);
  ASSERT_TRUE(upload_.dueAt());
  EXPECT_GT(*upload_.dueAt(), Clock::now() + milliseconds(20));
  std::this_thread::sleep_for(milliseconds(60));
  for (int i = 0; i < 200 && upload_.running(); ++i) {
    std::this_thread::sleep_for(milliseconds(2));
    stepWhileDue();
  }
  EXPECT_EQ("0000\r", line_.sent);
  EXPECT_EQ(UploadEnd::kDone, upload_.end());
  // The scripted terminal's cursor is never at the start of a row: the line begins a new one.
  EXPECT_EQ("\nNo echo from the board; the Load goes on at 5 ms a byte.\n", terminal_.shown);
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
