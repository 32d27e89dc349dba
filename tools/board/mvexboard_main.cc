// mvexboard: a simulated MORVEX board on a pseudo-terminal, for trying out and testing the
// terminal without a board at hand.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "tools/board/board_line.h"
#include "tools/board/board_logic.h"
#include "tools/board/board_options.h"
#include "tools/board/board_server.h"
#include "tools/board/board_status.h"
#include "tools/board/receive_log.h"

namespace {

// Reached by the signal handlers, so they cannot be anything but globals.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t resetRequested = 0;
volatile std::sig_atomic_t unplugRequested = 0;

void onStopSignal(int) { stopRequested = 1; }
void onResetSignal(int) { resetRequested = 1; }
void onUnplugSignal(int) { unplugRequested = 1; }

constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};

// A symbolic link to the line, removed when the board ends.
class LineLink {
 public:
  LineLink() = default;
  LineLink(const LineLink&) = delete;
  LineLink& operator=(const LineLink&) = delete;
  ~LineLink() { remove(); }

  // Removes the link made last, if any.
  void remove() {
    if (!path_.empty()) (void)::unlink(path_.c_str());  // already gone is as good as removed
    path_.clear();
  }

  // Makes `path` point at `target`. A symbolic link left behind by an earlier run is replaced;
  // any other file of that name is kept and the call fails.
  [[nodiscard]] int make(const std::string& path, const std::string& target) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      (void)::unlink(path.c_str());  // the symlink() below reports any real trouble
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) return mvex::kCannotOpen;
    path_ = path;
    return mvex::kSuccess;
  }

 private:
  std::string path_;
};

// Blocks the signals the board reacts to and installs their handlers; `waitMask` gets the mask
// that lets them through while the board waits.
void catchSignals(sigset_t& waitMask) {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : kHandledSignals) sigaddset(&handled, signal);
  (void)::sigprocmask(SIG_BLOCK, &handled, &waitMask);  // fails only for a bad "how"
  for (int signal : kHandledSignals) sigdelset(&waitMask, signal);

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onStopSignal;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) (void)::sigaction(signal, &action, nullptr);
  action.sa_handler = onResetSignal;
  (void)::sigaction(SIGUSR1, &action, nullptr);
  action.sa_handler = onUnplugSignal;
  (void)::sigaction(SIGUSR2, &action, nullptr);
  action.sa_handler = SIG_IGN;
  (void)::sigaction(SIGPIPE, &action, nullptr);
}

// The board stays unplugged for `duration`; a stop, or another unplug signal, ends the wait
// early. Signals are let through only while waiting.
void stayUnplugged(std::chrono::milliseconds duration, const sigset_t& waitMask) {
  const auto end = std::chrono::steady_clock::now() + duration;
  unplugRequested = 0;
  while (stopRequested == 0 && unplugRequested == 0) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const timespec timeout{static_cast<time_t>(left.count() / 1000),
                           static_cast<long>(left.count() % 1000) * 1000000L};
    (void)::ppoll(nullptr, 0, &timeout, &waitMask);  // EINTR: the flags above decide
  }
  unplugRequested = 0;
}

// Writes the board's memory into a file when the board ends (nothing without a path).
class MemoryImage {
 public:
  MemoryImage(std::string path, const mvex::BoardLogic& logic)
      : path_(std::move(path)), logic_(logic) {}
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;
  ~MemoryImage() {
    if (path_.empty()) return;
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) return;
    const auto memory = logic_.memory();
    const bool written = std::fwrite(memory.data(), 1, memory.size(), file) == memory.size();
    if (std::fclose(file) != 0 || !written)
      std::fprintf(stderr, "mvexboard: cannot write %s\n", path_.c_str());
  }

 private:
  std::string path_;
  const mvex::BoardLogic& logic_;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "mvexboard: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  mvex::BoardOptions options;
  std::string error;
  if (mvex::parseBoardOptions(argc, argv, options, error) != mvex::kSuccess) {
    std::fprintf(stderr, "mvexboard: %s\n%s", error.c_str(), mvex::kBoardUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(mvex::kBoardUsage, stdout);
    return 0;
  }
  sigset_t waitMask;
  catchSignals(waitMask);
  // A board's UART sends and takes each byte on its own clock. The kernel may end a timed wait
  // up to 50 us late by default, twice for every byte the board echoes, which would make the
  // board slower than the one it stands for; a nanosecond of slack keeps its times exact.
  (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  mvex::ReceiveLog log;
  if (!options.logPath.empty() && log.open(options.logPath) != mvex::kSuccess) {
    return fail("cannot create the log " + options.logPath);
  }
  auto line = std::make_unique<mvex::BoardLine>();
  const int opened = options.devicePath.empty() ? line->openPseudoTerminal()
                                                : line->openDevice(options.devicePath);
  if (opened != mvex::kSuccess) {
    return fail(options.devicePath.empty() ? "cannot create a pseudo-terminal"
                                           : "cannot open and set up " + options.devicePath);
  }
  LineLink link;
  if (!options.linkPath.empty() && link.make(options.linkPath, line->path()) != mvex::kSuccess) {
    return fail("cannot make the link " + options.linkPath);
  }
  std::printf("%s\n", line->path().c_str());
  std::fflush(stdout);

  mvex::BoardLogic logic(options.fixedListing);
  if (options.storeWrongAt) logic.storeWrongAt(*options.storeWrongAt);
  // A real device cannot be pulled out by the board: an unplug signal is then ignored.
  const mvex::BoardSignalFlags flags{&stopRequested, &resetRequested,
                                     options.devicePath.empty() ? &unplugRequested : nullptr};
  // Written however the board ends, so that a bench can compare it with what it loaded.
  MemoryImage image(options.memoryPath, logic);
  while (true) {
    if (mvex::serveBoard(*line, logic, log, options, flags, waitMask) != mvex::kSuccess) {
      return fail("the line or the log failed");
    }
    if (stopRequested != 0 || unplugRequested == 0) return 0;
    // Unplugged: the other side sees its line hang up and its device (and link) disappear.
    line.reset();
    link.remove();
    stayUnplugged(std::chrono::milliseconds(options.unpluggedMs), waitMask);
    if (stopRequested != 0) return 0;
    line = std::make_unique<mvex::BoardLine>();
    if (line->openPseudoTerminal() != mvex::kSuccess)
      return fail("cannot create a pseudo-terminal");
    if (!options.linkPath.empty() && link.make(options.linkPath, line->path()) != mvex::kSuccess) {
      return fail("cannot make the link " + options.linkPath);
    }
    std::printf("%s\n", line->path().c_str());
    std::fflush(stdout);
  }
}
