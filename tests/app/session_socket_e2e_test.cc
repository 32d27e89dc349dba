// The session socket: rigs and viewers share the line a person keeps. A client gets exactly what
// the log gets and its bytes reach the board as typed keys; a client that stops reading is
// closed without slowing the line; the owner's Load stays whole; another mvexterm uses the
// socket as its line (unix:PATH); the socket file never outlives the session.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/app/app_session.h"
#include "tests/app/script_support.h"
#include "tests/harness/board_process.h"
#include "tests/harness/deadline.h"
#include "tests/harness/file_text.h"
#include "tests/harness/line_talker.h"
#include "tests/harness/paths.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/unix_client.h"

namespace mvex::apptest {
namespace {

const std::string kHelloHex = std::string(MVEX_EXAMPLES_DIR) + "/hello.hex";

bool isSocket(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

/// Waits up to `timeout` for a socket file at `path`.
bool waitForSocket(const std::string& path, milliseconds timeout = seconds(20)) {
  const harness::Deadline deadline(timeout);
  while (!isSocket(path)) {
    if (deadline.passed()) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

/// Every byte value twice, 0 and 0xFF included, but XON and XOFF: the line's own flow control
/// takes those before any program reads them.
std::string everyByte() {
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) {
      if (value != 0x11 && value != 0x13) bytes += static_cast<char>(value);
    }
  }
  return bytes;
}

TEST(SessionSocketE2eTest, AClientGetsTheBoardsBytesExactlyAndItsBytesReachTheBoardAsKeys) {
  harness::TempDir dir;
  const std::string socket = dir.file("board.sock");
  AppSession app({"9600", "2", "--socket", socket});
  ASSERT_TRUE(app.ready()) << app.screen->screen();
  ASSERT_TRUE(isSocket(socket));
  struct stat info {};
  ASSERT_EQ(0, ::lstat(socket.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);

  harness::UnixClient client(socket);
  ASSERT_TRUE(client.connected());
  // An Esc of a client is a byte for the board, never the menu's key.
  ASSERT_TRUE(client.send("hello\x1b!"));
  ASSERT_TRUE(app.board.waitReceivedText("hello\x1b!"))
      << testing::PrintToString(app.board.received());
  EXPECT_EQ("hello\x1b!", app.board.received());

  const std::string bytes = everyByte();
  app.board.send(bytes);
  ASSERT_TRUE(client.waitReceived(bytes.size(), seconds(10)))
      << testing::PrintToString(client.received());
  EXPECT_EQ(bytes, client.received());
  EXPECT_EQ(std::string::npos, app.screen->output().find("[[["));

  // The person at the terminal quits: the client sees the end, the file is gone.
  ASSERT_TRUE(app.boardPrompt("\r\n"));
  EXPECT_EQ(0, app.quit());
  EXPECT_TRUE(client.waitEnd(seconds(10)));
  EXPECT_FALSE(exists(socket));
}

TEST(SessionSocketE2eTest, AClientThatStopsReadingIsClosedAndNeitherTheLineNorTheOthersWait) {
  harness::TempDir dir;
  harness::BoardLine board;
  ASSERT_TRUE(board.ok());
  const std::string socket = dir.file("board.sock");
  HeadlessRun run(dir.path(), {board.devicePath(), "115200", "--socket", socket, "--log",
                               "line.log", "--expect", "THE END", "--timeout", "60"});
  ASSERT_TRUE(waitForSocket(socket)) << run.errors();
  harness::UnixClient reader(socket);
  harness::UnixClient stopped(socket);
  ASSERT_TRUE(reader.connected() && stopped.connected());
  // Both are served once their bytes reached the board.
  ASSERT_TRUE(reader.send("r") && stopped.send("s"));
  ASSERT_TRUE(board.waitReceived(2)) << run.errors();

  const std::string payload = harness::numberedLines(30000) + "THE END";  // about 1 MiB
  {
    harness::LineTalker talker(board.boardFd(), payload, 256 * 1024);  // about 4 seconds
    const harness::Deadline deadline(seconds(60));
    while (reader.received().size() < payload.size() && !reader.ended() && !deadline.passed()) {
      (void)reader.waitReceived(payload.size(), milliseconds(100));
    }
    talker.finish();
    EXPECT_EQ(0u, talker.refused()) << "the line was not read in time";
  }
  EXPECT_EQ(0, run.wait()) << run.errors();
  EXPECT_TRUE(reader.received() == payload)
      << reader.received().size() << " bytes of " << payload.size();
  EXPECT_EQ(payload, harness::readFile(dir.file("line.log")).value_or(""));
  // The one that stopped reading was closed long before the end of the megabyte.
  EXPECT_TRUE(stopped.waitEnd(seconds(10)));
  EXPECT_LT(stopped.received().size(), payload.size() / 2);
  EXPECT_NE(std::string::npos,
            (run.output() + run.errors()).find("A client of board.sock stopped reading; closed."))
      << run.errors();
}

TEST(SessionSocketE2eTest, AClientsBytesDuringTheOwnersLoadReachTheBoardAfterTheWholeUpload) {
  harness::TempDir dir;
  const std::string socket = dir.file("board.sock");
  AppSession app({"9600", "4", "--socket", socket});
  ASSERT_TRUE(app.ready()) << app.screen->screen();
  std::string hex = "0000: 01 02 03\n";
  for (int line = 0; line < 40; ++line) hex += "0010: 0A 0B 0C 0D\n";
  app.writeFile("long.hex", hex);
  std::string sent = hex;
  for (char& c : sent) {
    if (c == '\n') c = '\r';
  }
  harness::UnixClient client(socket);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(app.boardPrompt());
  ASSERT_TRUE(app.choose('l', "Hex or MVX file to load: ", "long.hex"));
  ASSERT_TRUE(app.board.waitReceived(20)) << app.screen->screen();
  ASSERT_TRUE(client.send("CLIENT\r"));
  ASSERT_TRUE(app.board.waitReceivedText("CLIENT\r", seconds(30)))
      << testing::PrintToString(app.board.received());
  EXPECT_EQ(sent + "CLIENT\r", app.board.received());
  ASSERT_TRUE(app.boardPrompt());
  EXPECT_EQ(0, app.quit());
}

TEST(SessionSocketE2eTest, AScriptedLoadThroughUnixPathIsStoredWhileTheOwnersSessionGoesOn) {
  harness::TempDir dir;
  harness::BoardProcess board(harness::kBoardPath);
  ASSERT_FALSE(board.path().empty());
  const std::string socket = dir.file("board.sock");
  harness::SessionOptions options;
  options.argv = {harness::kExtermPath, board.path(), "9600", "2", "--socket", socket};
  harness::ScreenSession owner(options);
  ASSERT_TRUE(owner.waitForText("Press Esc")) << owner.screen();
  ASSERT_TRUE(waitForSocket(socket));
  // The board greets a while after the line opened: a greeting is a reset, which would cut a
  // Load short.
  ASSERT_TRUE(owner.waitFor([&] { return owner.output().ends_with("> "); })) << owner.screen();

  // A rig: the board's prompt asked for again, then the Load paced by the echo and read back.
  HeadlessRun rig(dir.path(), {"unix:" + socket, "--pace", "echo", "--send", "\\r", "--load",
                               kHelloHex, "--verify"});
  EXPECT_EQ(0, rig.wait()) << rig.output() << rig.errors();

  // The owner's session went on the whole time, showing what the board said, and ends as ever.
  ASSERT_TRUE(owner.waitFor([&] { return owner.output().ends_with("> "); })) << owner.screen();
  EXPECT_EQ(0, quitThroughMenu(owner));
  EXPECT_FALSE(exists(socket));
}

TEST(SessionSocketE2eTest, AUnixLineKeepsTheSessionsRateAndIsLostWhenTheSessionEnds) {
  harness::TempDir dir;
  harness::BoardLine board;
  ASSERT_TRUE(board.ok());
  const std::string socket = dir.file("board.sock");
  HeadlessRun owner(
      dir.path(), {board.devicePath(), "--socket", socket, "--expect", "never", "--timeout", "60"});
  ASSERT_TRUE(waitForSocket(socket)) << owner.errors();
  harness::TempDir rigDir;
  HeadlessRun rig(rigDir.path(), {"unix:" + socket, "19200", "--send", "hi", "--expect", "never",
                                  "--timeout", "60"});
  ASSERT_TRUE(board.waitReceivedText("hi")) << rig.errors();
  ::kill(owner.pid(), SIGTERM);
  EXPECT_EQ(128 + SIGTERM, owner.wait());
  EXPECT_EQ(6, rig.wait()) << rig.errors();
  const std::string errors = rig.errors();
  for (const std::string& line :
       {std::string("Rate 19200 not set: unix: keeps the session's own.\n"),
        "Line lost: unix:" + socket + ".\n", std::string("The line was lost during --expect")}) {
    SCOPED_TRACE(line);
    EXPECT_NE(std::string::npos, errors.find(line)) << errors;
  }
  board.pump();
  EXPECT_EQ("hi", board.received());
}

TEST(SessionSocketE2eTest, APathThatIsNoSocketOrALiveOneIsKeptAndTheRunEndsWithTwo) {
  harness::TempDir dir;
  harness::BoardLine board;
  ASSERT_TRUE(board.ok());
  const std::string file = dir.file("notes.txt");
  ASSERT_TRUE(harness::writeFile(file, "keep me\n"));
  const std::string live = dir.file("live.sock");
  HeadlessRun owner(dir.path(),
                    {board.devicePath(), "--socket", live, "--expect", "never", "--timeout", "60"});
  ASSERT_TRUE(waitForSocket(live)) << owner.errors();

  const struct {
    std::string path;
    std::string reason;
  } kCases[] = {
      {file, "it is not a socket; left as it is"},
      {live, "another session listens on it"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    harness::TempDir runDir;
    HeadlessRun run(runDir.path(), {board.devicePath(), "--socket", c.path, "--send", "x"});
    EXPECT_EQ(2, run.wait());
    EXPECT_EQ("mvexterm: can't listen on the socket '" + c.path + "': " + c.reason + "\n",
              run.errors());
  }
  EXPECT_EQ("keep me\n", harness::readFile(file).value_or(""));
  EXPECT_TRUE(isSocket(live));
  board.pump();
  EXPECT_EQ("", board.received());
  ::kill(owner.pid(), SIGTERM);
  EXPECT_EQ(128 + SIGTERM, owner.wait());
  EXPECT_FALSE(exists(live));
}

TEST(SessionSocketE2eTest, TheSocketIsGoneAfterAFatalSignalAndOneLeftByAKilledRunIsReplaced) {
  harness::TempDir dir;
  harness::BoardLine board;
  ASSERT_TRUE(board.ok());
  const std::string socket = dir.file("board.sock");
  const std::vector<std::string> arguments = {
      board.devicePath(), "--socket", socket, "--expect", "never", "--timeout", "60"};
  {
    HeadlessRun run(dir.path(), arguments);
    ASSERT_TRUE(waitForSocket(socket)) << run.errors();
    ::kill(run.pid(), SIGQUIT);
    EXPECT_EQ(128 + SIGQUIT, run.wait());
    EXPECT_FALSE(exists(socket));
  }
  {
    HeadlessRun run(dir.path(), arguments);
    ASSERT_TRUE(waitForSocket(socket)) << run.errors();
    ::kill(run.pid(), SIGKILL);
    EXPECT_EQ(128 + SIGKILL, run.wait());
    EXPECT_TRUE(isSocket(socket)) << "nothing can remove it after SIGKILL";
  }
  HeadlessRun run(dir.path(), arguments);
  const harness::Deadline deadline(seconds(20));
  // The stale file is replaced: a client is served by the new run.
  bool served = false;
  while (!served && !deadline.passed()) {
    harness::UnixClient attempt(socket);
    served = attempt.connected() && attempt.send("z") && board.waitReceivedText("z", seconds(1));
  }
  EXPECT_TRUE(served) << run.errors();
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(128 + SIGTERM, run.wait());
  EXPECT_FALSE(exists(socket));
}

}  // namespace
}  // namespace mvex::apptest
