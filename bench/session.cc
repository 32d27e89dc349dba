/*
 * Drives one program under test between two pseudo-terminals from a single thread: the line pair's
 * master stands in for the board, the screen pair's master for the user's terminal. All transfer
 * happens in pumpOnce, which polls both masters, appends screen output to screen_ and answers
 * cursor-position queries in it, records line output, and writes queued line bytes as the line
 * accepts them. Every waiting method goes through pumpUntil, so the program's output keeps being
 * drained while the benchmark waits. open must succeed before start, because start gives the
 * program the screen slave as its terminal.
 */
#include "bench/session.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace mvex::bench {
namespace {

constexpr std::string_view kPositionQuery = "\x1b[6n";
// Every position query gets the same answer: the programs only need a well-formed one.
constexpr std::string_view kPositionAnswer = "\x1b[1;1R";
constexpr int kRows = 24;
constexpr int kColumns = 80;

// Reads what `fd` holds right now into `out`; returns the number of bytes read.
size_t readAvailable(int fd, std::string& out) {
  // Loops until a read yields no bytes, so one call takes everything buffered at that moment.
  char buffer[65536];
  size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<size_t>(got));
      total += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return total;  // EAGAIN: drained; EIO or 0: no writer left
  }
}

}  // namespace

int Session::open() {
  if (const int error = openPtyPair(kRows, kColumns, line_); error != 0) return error;
  return openPtyPair(kRows, kColumns, screenPty_);
}

int Session::start(const std::vector<std::string>& arguments, const std::string& directory,
                   int inputFd, int outputFd) {
  Launch launch;
  launch.inputFd = inputFd;
  launch.outputFd = outputFd;
  launch.arguments = arguments;
  launch.directory = directory;
  launch.terminalFd = screenPty_.slave.get();
  // The environment is built from nothing: HOME and XDG_CONFIG_HOME point into the run directory,
  // so a program's configuration files are looked up there; PATH is copied only when the benchmark
  // has one.
  launch.environment = {"TERM=xterm", "HOME=" + directory, "XDG_CONFIG_HOME=" + directory,
                        "LC_ALL=C"};
  if (const char* path = std::getenv("PATH"))
    launch.environment.push_back(std::string("PATH=") + path);
  return child_.start(launch);
}

bool Session::waitReady(Clock::time_point deadline) {
  // First waits until the line slave is in raw mode or the child has exited. Each probe round then
  // clears the screen, sends "~" as a board byte and waits at most 300 ms, never past the
  // deadline; on success 20 ms more of pumping reads trailing output, and the screen is cleared
  // again so measurements start empty.
  if (!pumpUntil(deadline, [&] { return slaveIsRaw(line_) || !child_.running(); })) return false;
  // A program may flush the line right after configuring it; repeat the probe until one shows.
  while (Clock::now() < deadline && child_.running()) {
    markScreen();
    sendToLine("~");
    if (waitForScreen("~", std::min(deadline, Clock::now() + std::chrono::milliseconds(300)))) {
      pumpFor(std::chrono::milliseconds(20));
      markScreen();
      return true;
    }
  }
  return false;
}

void Session::sendToLine(std::string bytes) {
  // Once all queued bytes are written the buffer restarts with the new bytes instead of growing;
  // otherwise they go behind the unwritten rest. What writeLine cannot write now waits for POLLOUT
  // in pumpOnce.
  if (lineQueueEmpty()) {
    toLine_ = std::move(bytes);
    toLineOffset_ = 0;
  } else {
    toLine_ += bytes;
  }
  writeLine();
}

int Session::type(std::string_view bytes) { return writeAll(screenPty_.master.get(), bytes, 1000); }

bool Session::pumpUntil(Clock::time_point deadline, const std::function<bool()>& done,
                        int checkMs) {
  for (;;) {
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    // One poll lasts at most checkMs, and left + 1 makes the last one reach just past the
    // deadline: 40 ms left with checkMs 100 polls for 41 ms. done is checked once more before a
    // negative left returns false.
    pumpOnce(static_cast<int>(std::min<int64_t>(left + 1, checkMs)));
  }
}

void Session::pumpFor(std::chrono::milliseconds duration) {
  (void)pumpUntil(Clock::now() + duration, [] { return false; });  // runs to the deadline
}

bool Session::waitForScreen(std::string_view text, Clock::time_point deadline) {
  return pumpUntil(deadline, [&] {
    const size_t at = screen_.find(text, searchFrom_);
    if (at != std::string::npos) return true;
    // The next check starts within the last text.size() - 1 bytes, so old output is not scanned
    // again but a match split across two reads is still found; with 10 bytes on screen and "~" the
    // next search starts at 10.
    if (screen_.size() >= text.size()) searchFrom_ = screen_.size() - text.size() + 1;
    return false;
  });
}

void Session::markScreen() {
  screen_.clear();
  searchFrom_ = 0;
  queryFrom_ = 0;
}

void Session::unplugLine() {
  // Closing both ends is what makes the program see a hang-up; bytes queued for the old line are
  // dropped with it.
  line_.master.reset();
  line_.slave.reset();
  toLine_.clear();
  toLineOffset_ = 0;
}

int Session::plugLine() {
  unplugLine();
  return openPtyPair(kRows, kColumns, line_);
}

void Session::clearLine() {
  lineText_.clear();
  lineBytes_.clear();
}

void Session::stop(int graceMs) {
  // The screen keeps being pumped during the grace period, so a program that writes while exiting
  // is not blocked by a full terminal; poll() turning true ends the wait early.
  if (!child_.running()) return;
  child_.signal(SIGTERM);
  if (!pumpUntil(Clock::now() + std::chrono::milliseconds(graceMs),
                 [&] { return child_.poll(); })) {
    child_.stop(0);
  }
}

void Session::pumpOnce(int timeoutMs) {
  // POLLOUT is asked for only while bytes are queued; otherwise poll would return at once whenever
  // the line could take data.
  const bool wantWrite = !lineQueueEmpty();
  pollfd entries[2] = {
      {screenPty_.master.get(), POLLIN, 0},
      {line_.master.get(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
  const int ready = ::poll(entries, 2, timeoutMs);
  if (ready <= 0) return;
  if (entries[0].revents & POLLIN) readScreen();
  if (entries[1].revents & POLLIN) readLine();
  if (entries[1].revents & POLLOUT) writeLine();
}

void Session::readScreen() {
  const size_t before = screen_.size();
  if (readAvailable(screenPty_.master.get(), screen_) == 0) return;
  lastScreenRead_ = Clock::now();
  answerQueries(before);
}

void Session::answerQueries(size_t from) {
  // Starts where the previous search stopped, or three bytes before the new data, so a query split
  // across two reads is found once and answered once: with 10 bytes already held the search starts
  // at 7.
  size_t at =
      std::max(queryFrom_, from >= kPositionQuery.size() ? from - kPositionQuery.size() + 1 : 0);
  while ((at = screen_.find(kPositionQuery, at)) != std::string::npos) {
    at += kPositionQuery.size();
    (void)type(kPositionAnswer);  // a program that stops reading its terminal gets no answer
  }
  // Remembered because screen_ keeps growing until markScreen, which resets this to 0 along with
  // the text it cleared.
  queryFrom_ =
      screen_.size() >= kPositionQuery.size() ? screen_.size() - kPositionQuery.size() + 1 : 0;
}

void Session::readLine() {
  const size_t before = lineText_.size();
  if (readAvailable(line_.master.get(), lineText_) == 0) return;
  // Every line byte goes into lineText_, but timestamps are kept only while recording; all bytes
  // of one read share the same moment.
  if (!recordLine_) return;
  const auto now = Clock::now();
  for (size_t i = before; i < lineText_.size(); ++i) lineBytes_.push_back({now, lineText_[i]});
}

void Session::writeLine() {
  while (toLineOffset_ < toLine_.size()) {
    const ssize_t written =
        ::write(line_.master.get(), toLine_.data() + toLineOffset_, toLine_.size() - toLineOffset_);
    if (written > 0) {
      toLineOffset_ += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // full for now (EAGAIN); the next POLLOUT resumes
    }
  }
}

}  // namespace mvex::bench
