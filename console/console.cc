#include "console/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "console/console_question.h"
#include "console/console_signals.h"
#include "console/status_capability.h"
#include "io/unique_fd.h"

namespace mvex {
namespace {

bool isLinuxConsole(const char* term) {
  return std::strcmp(term, "console") == 0 || std::strncmp(term, "linux", 5) == 0;
}

Capabilities fetchCapabilities(const Termcap& termcap) {
  Capabilities caps;
  caps.cm = termcap.string("cm");
  caps.ho = termcap.string("ho");
  caps.cs = termcap.string("cs");
  caps.cl = termcap.string("cl");
  caps.me = termcap.string("me");
  caps.ve = termcap.string("ve");
  caps.vi = termcap.string("vi");
  caps.ks = termcap.string("ks");
  caps.ke = termcap.string("ke");
  caps.bl = termcap.string("bl");
  return caps;
}

// The key strings of `termcap` in the order they enter the escape table.
std::vector<KeySequence> terminalKeySequences(const Termcap& termcap) {
  static const struct {
    const char* id;
    KeyCode key;
  } kKeys[] = {
      {"ku", kKeyUp},     {"kd", kKeyDown},      {"kl", kKeyLeft},   {"kr", kKeyRight},
      {"kI", kKeyInsert}, {"kD", kKeyDelete},    {"kh", kKeyHome},   {"@7", kKeyEnd},
      {"kP", kKeyPageUp}, {"kN", kKeyPageDown},  {"k1", kKeyF1},     {"k2", kKeyF1 + 1},
      {"k3", kKeyF1 + 2}, {"k4", kKeyF1 + 3},    {"k5", kKeyF1 + 4}, {"k6", kKeyF1 + 5},
      {"k7", kKeyF1 + 6}, {"k8", kKeyF1 + 7},    {"k9", kKeyF1 + 8}, {"k;", kKeyF1 + 9},
      {"kT", kKeyTab},    {"kb", kKeyBackspace},
  };
  std::vector<KeySequence> sequences;
  for (const auto& entry : kKeys) sequences.push_back({termcap.string(entry.id), entry.key});
  return sequences;
}

// Whether the user's terminal exists at all: standard output still is one and the process still
// has it as its controlling terminal. Both fail once it hung up.
bool terminalStillThere() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  return tty.valid();
}

}  // namespace

Console::Console() : keys_([this] { return terminalKeySequences(termcap_); }) {}

void ConsoleHandover::suspend() { console_.suspend(); }

void ConsoleHandover::resume() { console_.resume(); }

// Raw mode, then the bytes that start a takeover.
bool Console::takeOver() {
  if (!raw_.take()) return false;
  ttyAtEnd_ = false;
  writeOut(takeOverBytes());
  return true;
}

void Console::giveBack() {
  if (!raw_.taken()) return;
  disarmFatalSignals();
  readWaitingInput();  // keys typed before the give-back stay keys
  writeOut(giveBackBytes());
  raw_.giveBack();
}

// Learns the screen size and cursor position anew.
void Console::learnWindow() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else if (std::optional<QueryAnswer> answer = queryTerminal(QueryKind::kSize)) {
    rows_ = answer->first;
    columns_ = answer->second;
  } else {
    rows_ = 25;
    columns_ = 80;
  }
  const std::optional<QueryAnswer> at = queryTerminal(QueryKind::kPosition);
  trackedRow_ = at ? at->first : 1;
  trackedColumn_ = at ? at->second : 1;
  armGiveBack();
}

// Learns the screen size and cursor position anew when the window-size handler noted a change
// since the last call (installStopSignals notes one after a stop as well).
void Console::serviceWindowChange() {
  if (takeWindowChange() && raw_.taken()) learnWindow();
}

// Removes the handlers and goes to plain mode.
void Console::leaveTakeover() {
  removeWindowSignal();
  removeStopSignals();
  removeFatalSignals();
  mode_ = ConsoleMode::kPlain;
}

void Console::open() {
  if (mode_ != ConsoleMode::kPlain) return;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return;  // an empty TERM names no terminal either
  const bool known = termcap_.load(term);
  // An unknown type on a real terminal is still a terminal: driven as ANSI rather than left in
  // plain mode, where the board's control bytes would act on the screen.
  if (!known && ::isatty(STDOUT_FILENO) == 0) return;
  if (!known) termcap_.useBuiltInAnsi();
  termios out{};
  if (::tcgetattr(STDOUT_FILENO, &out) != 0) return;
  termcap_.setLibraryVariables(::cfgetospeed(&out));
  if (!termcap_.flag("am")) return;
  caps_ = fetchCapabilities(termcap_);
  status_ = StatusText(statusLineOf(termcap_));
  mode_ = isLinuxConsole(term) ? ConsoleMode::kLinuxConsole : ConsoleMode::kOtherTerminal;
  if (!takeOver()) {
    mode_ = ConsoleMode::kPlain;
    return;
  }
  if (!known) unknownType_ = term;
  installGiveBack();
  learnWindow();
  installWindowSignal();
  installStopSignals();
}

void Console::close() {
  if (mode_ == ConsoleMode::kPlain) return;
  clearStatus();
  fixTextView();
  giveBack();
  leaveTakeover();
}

void Console::suspend() {
  if (mode_ == ConsoleMode::kPlain) return;
  fixTextView();
  giveBack();
}

void Console::resume() {
  if (mode_ == ConsoleMode::kPlain || raw_.taken()) return;
  if (!takeOver()) {
    // The terminal went away while the command had it (its window was closed): the console
    // carries on in plain mode only for as long as the program takes to end. A terminal still
    // there (the program was put in the background) just leaves the console in plain mode.
    if (!terminalStillThere()) terminalGone_ = true;
    leaveTakeover();
    return;
  }
  armGiveBack();
}

void Console::showStatus(std::string_view text) {
  if (mode_ == ConsoleMode::kPlain || !raw_.taken() || terminalGone_) return;
  const bool shownBefore = status_.shown();
  const std::string bytes = status_.showBytes(termcap_, text);
  if (bytes.empty()) return;
  writeOut(bytes);
  if (shownBefore) return;
  armGiveBack();  // a crash or Ctrl+Z from now on takes the text away too
}

void Console::clearStatus() {
  if (!status_.shown()) return;
  if (mode_ == ConsoleMode::kPlain || !raw_.taken() || terminalGone_) {
    status_.cleared(false);
    return;
  }
  const std::string bytes = status_.clearBytes(termcap_);
  status_.cleared(true);
  writeOut(bytes);
  armGiveBack();
}

bool Console::stopRequested() { return endSignal() != 0; }

}  // namespace mvex
