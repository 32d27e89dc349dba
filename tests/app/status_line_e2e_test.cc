// A Load's progress on the terminal's status line: only where the description names one, never
// on the screen's cells, and taken away at the end of the Load however it ends.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/app_session.h"

namespace mvex::apptest {
namespace {

// Every status text shown with the `to`...`from` pair, and what the output is without them.
struct StatusParts {
  std::vector<std::string> texts;
  std::string rest;
};

StatusParts splitStatus(const std::string& output, const std::string& to, const std::string& from) {
  StatusParts parts;
  size_t at = 0;
  while (true) {
    const size_t start = output.find(to, at);
    const size_t end = start == std::string::npos ? start : output.find(from, start + to.size());
    if (end == std::string::npos) break;
    parts.rest += output.substr(at, start - at);
    parts.texts.push_back(output.substr(start + to.size(), end - start - to.size()));
    at = end + from.size();
  }
  parts.rest += output.substr(at);
  return parts;
}

// How the Load ends in a case.
enum class LoadEnd { kDone, kEsc, kCrash };

TEST(StatusLineE2eTest, ALoadsProgressGoesToTheStatusLineOnlyWhereTheDescriptionHasOne) {
  const struct {
    const char* term;
    bool hasStatusLine;
    LoadEnd end;  // run to its end, cancelled part way, or the process killed part way
  } kCases[] = {
      {"rxvt-unicode", true, LoadEnd::kDone},
      {"rxvt-unicode", true, LoadEnd::kEsc},
      {"rxvt-unicode", true, LoadEnd::kCrash},
      {"xterm", false, LoadEnd::kDone},
  };
  const std::string content = "0000: " + hexListing(400) + "\n";
  const auto onTheLine = static_cast<size_t>(
      std::count_if(content.begin(), content.end(), [](char byte) { return byte != '\r'; }));
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.term) + " end " + std::to_string(static_cast<int>(c.end)));
    harness::BoardLine board;
    harness::SessionOptions options;
    options.argv = {MVEX_EXTERM_PATH, board.devicePath(), "9600",
                    c.end == LoadEnd::kDone ? "2" : "40"};
    options.env = {{"TERM", c.term}};
    // A sanitizer build would report SIGSEGV itself; the signal is for the program's handler.
    const char* asan = ::getenv("ASAN_OPTIONS");
    options.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":handle_segv=0"});
    harness::ScreenSession screen(options);
    ASSERT_TRUE(board.ok() && screen.started() && screen.waitForText("Press Esc"));
    ASSERT_TRUE(screen.waitFor([&] { return (board.lineSettings().c_iflag & IXON) != 0; }));
    std::ofstream(screen.workDir() + "/prog.hex", std::ios::binary) << content;
    board.send("> ");
    ASSERT_TRUE(screen.waitFor([&] { return screen.output().ends_with("> "); }));
    ASSERT_TRUE(chooseFile(screen, 'l', "Hex or MVX file to load: ", "prog.hex"));
    if (c.end == LoadEnd::kEsc) {
      ASSERT_TRUE(board.waitReceived(30)) << screen.screen();
      screen.pressEsc();
      ASSERT_TRUE(screen.waitForText("Cancelling upload.")) << screen.screen();
    } else if (c.end == LoadEnd::kCrash) {
      // A fault of the program itself: the handler gives the terminal back, status line too.
      ASSERT_TRUE(board.waitReceived(30)) << screen.screen();
      ASSERT_EQ(0, kill(screen.pid(), SIGSEGV));
      const int status = screen.waitExit();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    } else {
      ASSERT_TRUE(board.waitReceived(onTheLine)) << screen.screen();
    }
    screen.pump(std::chrono::milliseconds(300));
    const std::string output = screen.output();
    const StatusParts parts = splitStatus(output, "\x1b]2;", "\x07");
    EXPECT_EQ(std::string::npos, screen.screen().find("Load:")) << screen.screen();
    EXPECT_EQ(std::string::npos, parts.rest.find("Load:"));
    if (!c.hasStatusLine) {
      EXPECT_EQ(std::string::npos, output.find("\x1b]")) << "nothing beyond the screen's bytes";
      continue;
    }
    ASSERT_GE(parts.texts.size(), 2U) << output;
    EXPECT_TRUE(parts.texts.front().starts_with("Load: 1 of 407 bytes")) << parts.texts.front();
    EXPECT_EQ("", parts.texts.back()) << "taken away at the end";
    for (size_t i = 0; i + 1 < parts.texts.size(); ++i) {
      EXPECT_TRUE(parts.texts[i].starts_with("Load: ")) << parts.texts[i];
    }
  }
}

}  // namespace
}  // namespace mvex::apptest
