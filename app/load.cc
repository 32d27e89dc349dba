#include "app/load.h"

#include "app/transfer_step.h"
#include "io/command.h"
#include "io/data_file.h"
#include "io/error_number.h"
#include "io/item_input.h"
#include "io/text.h"

namespace mvex {

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;

/// Reads the first item of the named file; false when the file cannot be opened.
bool readFirstItem(AppState& app, Channels& channels) {
  if (channels.file.openFile(app.fileName, OpenMode::input) != ErrorNumber::kSuccess) return false;
  app.firstItem = readItem(channels.file);
  (void)channels.file.closeFile();  // opened for reading only; nothing to lose
  return true;
}

void startHexUpload(AppState& app, Channels& channels) {
  if (channels.file.openFile(app.fileName, OpenMode::input) != ErrorNumber::kSuccess)
    return endFailedStep(channels.terminal, "Can't reopen file, that's weird...");
  app.uploading = true;
  app.resendPending = false;
  app.nextUploadAt.reset();
  app.uploadSent = 0;
}

void compileAndUpload(AppState& app, Channels& channels) {
  if (findText(1, app.fileName, " ") > 0)
    return endFailedStep(channels.terminal, "Spaces are not allowed when compiling.");
  UserTerminal& terminal = channels.terminal;
  terminal.print("Running ");
  terminal.print(app.compilerCommand);
  terminal.print(" to compile...");
  terminal.newLine();
  (void)deleteFile(app.tempFileName);  // whether the compile worked is judged by its output file
  const CommandResult compiled = runCommand(compileCommandLine(app), terminal.handover());
  if (compiled.kind == CommandResult::Kind::kNotRun) {
    return endFailedStep(terminal, "Can't execute compiler.");
  }
  // A compile cut short by a signal (Ctrl+C, a crash) may have left half an output file.
  if (compiled.kind == CommandResult::Kind::kSignalled) {
    return endFailedStep(terminal, "Compile failed.");
  }
  if (channels.file.openFile(app.tempFileName, OpenMode::input) != ErrorNumber::kSuccess)
    return endFailedStep(channels.terminal, "Compile failed.");
  app.uploading = true;
  app.resendPending = false;
  app.nextUploadAt.reset();
  app.uploadSent = 0;
}

}  // namespace

std::string compileCommandLine(const AppState& app) {
  return app.compilerCommand + " " + shellQuote(app.fileName) + " " + shellQuote(app.tempFileName);
}

void loadFile(AppState& app, Channels& channels) {
  if (!askFileName(app, channels.terminal, "Hex or MVX file to load: ")) return;
  startLoad(app, channels);
}

void startLoad(AppState& app, Channels& channels) {
  if (!readFirstItem(app, channels)) return endFailedStep(channels.terminal, "File not found.");
  if (leftPart(app.firstItem, 5) == "0000:") return startHexUpload(app, channels);
  compileAndUpload(app, channels);
}

void uploadStep(AppState& app, Channels& channels) {
  if (!app.uploading) return;
  if (!app.resendPending) {
    if (channels.file.atEnd()) {
      (void)channels.file.closeFile();  // opened for reading only; nothing to lose
      app.uploading = false;
      return;
    }
    char byte = 0;
    int count = 0;
    (void)channels.file.readByte(byte, count);
    // A file that shrank since it was opened delivers no byte: nothing is sent for it.
    if (count == 0) return;
    app.currentByte = static_cast<int8_t>(byte);
    if (byte == kCr) return;
    if (byte == kLf) app.currentByte = kCr;
  }
  app.resendPending =
      channels.serial.writeText(charText(app.currentByte)) == ErrorNumber::kInputOutput;
  if (!app.resendPending) ++app.uploadSent;
}

void scheduleNextUpload(AppState& app, bool keysCanArrive) {
  if (!app.uploading) {
    app.nextUploadAt.reset();
    return;
  }
  const TimePoint now = Clock::now();
  if (app.delayMs == -1 && keysCanArrive) {
    app.nextUploadAt.reset();  // every key is a step
  } else if (app.delayMs < 0) {
    app.nextUploadAt = now;  // not paced: as fast as the line takes the bytes
  } else {
    const auto step = std::chrono::milliseconds(app.delayMs);
    // Steps keep their own rhythm, so the pass's own time does not add up over a long file;
    // one that fell behind (a long flood of received bytes) starts the rhythm again.
    TimePoint next = app.nextUploadAt ? *app.nextUploadAt + step : now + step;
    if (next < now) next = now + step;
    app.nextUploadAt = next;
  }
}

void cancelUpload(AppState& app, Channels& channels) {
  channels.terminal.newLine();
  channels.terminal.print("Cancelling upload.");
  channels.terminal.newLine();
  (void)channels.file.closeFile();  // opened for reading only; nothing to lose
  app.uploading = false;
  app.resendPending = false;
  app.nextUploadAt.reset();
  const std::string cr(1, kCr);
  for (int i = 0; i < 3; ++i) (void)channels.serial.writeText(cr);  // the board resets its line
}

}  // namespace mvex
