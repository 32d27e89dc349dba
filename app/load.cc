#include "app/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "app/receiver.h"
#include "app/session_wait.h"
#include "app/transfer_step.h"
#include "app/verify_check.h"
#include "io/command.h"
#include "io/data_file.h"
#include "io/error_number.h"
#include "io/item_input.h"
#include "io/text.h"
#include "io/unique_fd.h"

namespace mvex {

namespace {

// The size of a regular file in bytes (links followed); 0 when it cannot be told.
int64_t sizeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<int64_t>(info.st_size);
}

/// Reads the first item of the named file into `firstItem`; false when the file cannot be
/// opened. `readError`: the errno of a read that failed, else 0.
bool readFirstItem(const std::string& fileName, Channels& channels, std::string& firstItem,
                   int& readError) {
  if (channels.file.openFile(fileName, OpenMode::input) != ErrorNumber::kSuccess) return false;
  firstItem = readItem(channels.file);
  readError = channels.file.readError();
  (void)channels.file.closeFile();  // opened for reading only; nothing to lose
  return true;
}

/// The line that says the file named `name` could not be read: "NAME: read error (REASON).".
std::string readErrorLine(const std::string& name, int error) {
  return name + ": read error (" + std::strerror(error) + ").";
}

/// The most a file read for --verify may hold: far more than a board's memory in hex text.
constexpr size_t kLoadImageLimit = size_t{16} << 20;

/// The whole text of the regular file `path` (at most kLoadImageLimit); nothing when it cannot
/// be read, with the reason in `why`.
std::optional<std::string> wholeFileText(const std::string& path, std::string& why) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  // A FIFO read here would lose its bytes to the Load.
  if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kLoadImageLimit) {
      why = "larger than a board's memory";
      return std::nullopt;
    }
  }
}

/// With --verify, reads what the Load of `path` will send, for the comparison after it; false,
/// with the line that says why on the screen, when the file cannot be verified (the Load then
/// does not start: its result could not be told).
bool takeLoadImage(Session& session, Channels& channels, const std::string& path) {
  session.loadImage.reset();
  if (!session.app.verifyLoads) return true;
  std::string why;
  const std::optional<std::string> text = wholeFileText(path, why);
  LoadImageRead read = text ? readLoadImage(*text) : LoadImageRead{std::nullopt, why};
  if (!read.image) {
    endFailedStep(channels.terminal, unverifiableLine(path, read.reason));
    return false;
  }
  session.loadImage = std::move(read.image);
  return true;
}

void startHexUpload(Session& session, Channels& channels, const std::string& fileName) {
  if (!takeLoadImage(session, channels, fileName)) return;
  if (channels.file.openFile(fileName, OpenMode::input) != ErrorNumber::kSuccess)
    return endFailedStep(channels.terminal, "Can't reopen file, that's weird...");
  session.upload.start(session.app.delayMs, session.app.pace, sizeOf(fileName), fileName);
}

/// Runs the compiler with the terminal handed over to it; the session sleeps meanwhile as it
/// does everywhere, its receiver reading the line and holding what the board says.
CommandResult compile(Session& session, Channels& channels, const std::string& fileName) {
  const ScreenBusy busy(session.receiver);
  RunningCommand command(compileCommandLine(session.app, fileName), channels.terminal.handover());
  EventWait wait;
  TimePoint now = Clock::now();
  for (;;) {
    if (const std::optional<CommandResult> result = command.check(now)) return *result;
    command.addTo(wait);
    now = sleepInSession(wait, SessionWait{}, session, channels).at;
  }
}

void compileAndUpload(Session& session, Channels& channels, const std::string& fileName) {
  if (findText(1, fileName, " ") > 0)
    return endFailedStep(channels.terminal, "Spaces are not allowed when compiling.");
  UserTerminal& terminal = channels.terminal;
  terminal.print("Running ");
  terminal.print(escapeControls(session.app.compilerCommand));
  terminal.print(" to compile...");
  terminal.newLine();
  // Whether the compile worked is judged by its output file.
  (void)deleteFile(session.app.tempFileName);
  const CommandResult compiled = compile(session, channels, fileName);
  if (compiled.kind == CommandResult::Kind::kNotRun) {
    return endFailedStep(terminal, "Can't execute compiler.");
  }
  // A compile cut short by a signal (Ctrl+C, a crash) may have left half an output file.
  if (compiled.kind == CommandResult::Kind::kSignalled) {
    return endFailedStep(terminal, "Compile failed.");
  }
  if (!takeLoadImage(session, channels, session.app.tempFileName)) return;
  if (channels.file.openFile(session.app.tempFileName, OpenMode::input) != ErrorNumber::kSuccess)
    return endFailedStep(channels.terminal, "Compile failed.");
  session.upload.start(session.app.delayMs, session.app.pace, sizeOf(session.app.tempFileName),
                       session.app.tempFileName);
}

}  // namespace

std::string compileCommandLine(const AppState& app, const std::string& fileName) {
  return app.compilerCommand + " " + shellQuote(fileName) + " " + shellQuote(app.tempFileName);
}

void loadFile(Session& session, Channels& channels, const std::string& answer) {
  if (const std::optional<std::string> fileName = takeFileName(channels.terminal, answer)) {
    startLoad(session, channels, *fileName);
  }
}

void startLoad(Session& session, Channels& channels, const std::string& fileName) {
  int readError = 0;
  std::string firstItem;
  if (!readFirstItem(fileName, channels, firstItem, readError))
    return endFailedStep(channels.terminal, "File not found.");
  if (readError != 0)
    return endFailedStep(channels.terminal, readErrorLine(fileName, readError));
  if (leftPart(firstItem, 5) == "0000:") return startHexUpload(session, channels, fileName);
  compileAndUpload(session, channels, fileName);
}

}  // namespace mvex
