// mvexterm with a board on another machine: a real ser2net serves the board's line, and
// mvexterm reaches it as rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/unique_fd.h"
#include "tests/harness/board_line.h"
#include "tests/harness/board_process.h"
#include "tests/harness/deadline.h"
#include "tests/harness/paths.h"
#include "tests/harness/screen_session.h"
#include "tests/harness/ser2net_server.h"

namespace mvex {
namespace {

using harness::BoardLine;
using harness::Ser2netServer;
using std::chrono::milliseconds;
using std::chrono::seconds;

enum class Route { kDevice, kRfc2217, kTcp };

const char* routeName(Route route) {
  switch (route) {
    case Route::kDevice:
      return "device";
    case Route::kRfc2217:
      return "rfc2217";
    case Route::kTcp:
      return "tcp";
  }
  return "";
}

// The port name mvexterm is given for `route` to the line ser2net serves at `devicePath`.
std::string portName(Route route, const Ser2netServer& server, const std::string& devicePath) {
  switch (route) {
    case Route::kDevice:
      return devicePath;
    case Route::kRfc2217:
      return "rfc2217://127.0.0.1:" + server.telnetPort();
    case Route::kTcp:
      return "tcp://127.0.0.1:" + server.rawPort();
  }
  return "";
}

// Options for mvexterm run with `argv`, everything else as usual.
harness::SessionOptions withArguments(std::vector<std::string> argv) {
  harness::SessionOptions options;
  options.argv = std::move(argv);
  return options;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mvexterm on a board line the test plays, through ser2net.
struct NetSession {
  BoardLine board;
  Ser2netServer server;
  std::unique_ptr<harness::ScreenSession> screen;
  std::string name;

  bool start(Route route, const std::string& baud) {
    if (!board.ok() || !server.start(board.devicePath())) return false;
    name = portName(route, server, board.devicePath());
    screen = std::make_unique<harness::ScreenSession>(
        withArguments({harness::kExtermPath, name, baud, "2"}));
    if (!screen->started() || !screen->waitForText("Press Esc")) return false;
    // Over telnet the server applies the line settings a moment after the connect, and
    // changing them may drop what the device held: the output XON/XOFF shows they are set.
    return route != Route::kRfc2217 ||
           screen->waitFor([this] { return (board.lineSettings().c_iflag & IXON) != 0; });
  }

  // A key typed reaches the board: the whole way is open. ser2net opens the device only once
  // a client connects, so a key sent at once may find it not yet open: a few tries.
  bool through(const std::string& key) {
    for (int i = 0; i < 3; ++i) {
      screen->type(key);
      if (board.waitReceivedText(key, seconds(3))) return true;
    }
    return false;
  }
};

TEST(MvextermNetTest, BoardBytesAndKeysPassBothWaysWith0xFFUnchanged) {
  for (const Route route : {Route::kRfc2217, Route::kTcp}) {
    SCOPED_TRACE(routeName(route));
    NetSession session;
    ASSERT_TRUE(session.start(route, "9600")) << session.server.log();
    ASSERT_TRUE(session.through("k")) << session.screen->screen() << session.server.log();
    session.board.send(
        "A\xff"
        "B\r\n> ");
    EXPECT_TRUE(session.screen->waitFor([&] {
      return session.screen->output().find(
                 "A\xff"
                 "B") != std::string::npos;
    })) << session.screen->screen();
    // A cursor key goes out as 0xFF and its scan code.
    session.screen->pressKey(VTERM_KEY_UP);
    EXPECT_TRUE(session.board.waitReceivedText("\xff\x48")) << session.board.received();
    EXPECT_EQ(std::string::npos, session.screen->screen().find("Line settings not set"));
  }
}

TEST(MvextermNetTest, RateAskedForOnTheCommandLineReachesTheDevice) {
  const struct {
    const char* baud;
    speed_t code;
  } kCases[] = {{"115200", B115200}, {"4800", B4800}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.baud);
    NetSession session;
    ASSERT_TRUE(session.start(Route::kRfc2217, c.baud)) << session.server.log();
    const auto settled = [&] {
      const termios now = session.board.lineSettings();
      return cfgetospeed(&now) == c.code && (now.c_iflag & IXON) != 0;
    };
    EXPECT_TRUE(session.screen->waitFor(settled)) << session.server.log();
    const termios now = session.board.lineSettings();
    EXPECT_EQ(c.code, cfgetospeed(&now));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), now.c_cflag & CSIZE);
    EXPECT_EQ(0u, now.c_cflag & (PARENB | CSTOPB));
  }
}

TEST(MvextermNetTest, StoppedServerIsALostLineAndItsRestartBringsItBack) {
  for (const Route route : {Route::kRfc2217, Route::kTcp}) {
    SCOPED_TRACE(routeName(route));
    NetSession session;
    ASSERT_TRUE(session.start(route, "9600")) << session.server.log();
    ASSERT_TRUE(session.through("a")) << session.screen->screen();
    session.server.stop();
    EXPECT_TRUE(session.screen->waitForText("Line lost: " + session.name +
                                            ". Waiting for it to come back..."))
        << session.screen->screen();
    ASSERT_TRUE(session.server.restart()) << session.server.log();
    EXPECT_TRUE(session.screen->waitForText("Line back: " + session.name + "."))
        << session.screen->screen();
    EXPECT_TRUE(session.through("b")) << session.screen->screen();
    session.board.send("again");
    EXPECT_TRUE(session.screen->waitForText("again")) << session.screen->screen();
  }
}

TEST(MvextermNetTest, PortNobodyListensOnGivesItsReasonBeforeTheUsualMessage) {
  Ser2netServer server;
  BoardLine board;
  ASSERT_TRUE(board.ok());
  ASSERT_TRUE(server.start(board.devicePath()));
  const std::string name = "rfc2217://127.0.0.1:" + server.telnetPort();
  server.stop();
  harness::ScreenSession screen(withArguments({harness::kExtermPath, name}));
  ASSERT_TRUE(screen.waitForText("Can't open serial port. Press any key...")) << screen.screen();
  EXPECT_NE(std::string::npos, screen.screen().find(name + ": connection refused"))
      << screen.screen();
  screen.type("x");
  const int status = screen.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

// Loads `source` (compiled by the stand-in compiler) into the simulated board over `route`,
// dumps it back and returns the dump file; empty when a step did not finish.
std::string loadAndDump(Route route, const std::string& source) {
  harness::BoardProcess board(harness::kBoardPath);
  Ser2netServer server;
  // The direct route has no server: one would read the device beside mvexterm.
  if (board.path().empty() || (route != Route::kDevice && !server.start(board.path()))) {
    return "";
  }
  harness::ScreenSession screen(
      withArguments({harness::kExtermPath, portName(route, server, board.path()), "9600", "1",
                     harness::kCompilerPath}));
  const auto atPrompt = [&] { return screen.output().ends_with("> "); };
  // The board greets a while after its line is opened (by mvexterm, or by ser2net once a
  // client connects); a Load begun before the greeting would be cut by it. After the greeting
  // its prompt shows the whole way is open.
  if (!screen.waitForText("Y  dump memory", seconds(5)) || !screen.waitFor(atPrompt)) return "";
  std::ofstream(screen.workDir() + "/trip.mvx") << source;
  screen.pressEsc();
  if (!screen.waitForText("[[[ Load Dump Quit ]]]")) return "";
  screen.type("l");
  if (!screen.waitForText("Hex or MVX file to load: ")) return "";
  screen.type("trip.mvx");
  screen.pressEnter();
  if (!screen.waitForText("Loaded", seconds(30)) || !screen.waitFor(atPrompt)) return "";
  // The upload ends in the pass after its last byte; Esc before that would cancel it.
  screen.pump(milliseconds(200));
  screen.pressEsc();
  if (!screen.waitFor([&] { return screen.output().ends_with("[[[ Load Dump Quit ]]] "); })) {
    return "";
  }
  screen.type("d");
  if (!screen.waitForText("File to write hex bytes: ")) return "";
  screen.type("back.hex");
  screen.pressEnter();
  const std::string dumpFile = screen.workDir() + "/back.hex";
  if (!screen.waitFor([&] { return readWhole(dumpFile).ends_with("END\n"); }, seconds(20))) {
    return "";
  }
  return readWhole(dumpFile);
}

TEST(MvextermNetTest, LoadAndDumpGiveTheSameFileOverTheNetworkAsOverTheDevice) {
  const std::string source = "round trip through ser2net\n";
  const std::string direct = loadAndDump(Route::kDevice, source);
  ASSERT_TRUE(direct.ends_with("END\n")) << direct;
  for (const Route route : {Route::kRfc2217, Route::kTcp}) {
    SCOPED_TRACE(routeName(route));
    EXPECT_EQ(direct, loadAndDump(route, source));
  }
}

}  // namespace
}  // namespace mvex
