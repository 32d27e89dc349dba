#include "console/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "console/console_signals.h"
#include "console/console_state.h"
#include "console/give_back.h"
#include "console/status_line.h"
#include "console/termcap.h"
#include "console/terminal_query.h"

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

// Whether the user's terminal exists at all: standard output still is one and the process still
// has it as its controlling terminal. Both fail once it hung up.
bool terminalStillThere() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  return tty.valid();
}

// The raw-mode steps; on failure every setting already changed is put back.
bool takeOver(ConsoleState& state) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid() || ::tcgetpgrp(STDOUT_FILENO) != ::getpgrp()) return false;
  termios out{};
  if (::tcgetattr(STDOUT_FILENO, &out) != 0) return false;
  // Once found, the terminal's settings are kept for every give-back: a command run in between
  // (stty in a compiler script) must not decide what the user gets back at the end.
  if (state.settingsFound) out = state.savedStdout;
  termios processed = out;
  processed.c_oflag |= OPOST;
  if (::tcsetattr(STDOUT_FILENO, TCSANOW, &processed) != 0) return false;
  termios keys{};
  if (::tcgetattr(tty.get(), &keys) != 0) {
    (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &out);  // back to what was found
    return false;
  }
  if (state.settingsFound) keys = state.savedTty;
  termios raw = keys;
  raw.c_iflag = (raw.c_iflag | BRKINT) & ~(IGNBRK | IXON | IXOFF);
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(tty.get(), TCSANOW, &raw) != 0) {
    (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &out);
    return false;
  }
  const int flags = ::fcntl(tty.get(), F_GETFL);
  (void)::fcntl(tty.get(), F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
  state.savedStdout = out;
  state.savedTty = keys;
  state.settingsFound = true;
  state.savedTtyFlags = flags < 0 ? O_RDWR : flags;
  state.rawStdout = processed;
  state.rawTty = raw;
  state.tty = std::move(tty);
  state.ttyAtEnd = false;
  state.takenOver = true;
  state.writeOut(takeOverBytes(state));
  return true;
}

void giveBack(ConsoleState& state) {
  if (!state.takenOver) return;
  disarmFatalSignals();
  state.readWaitingInput();  // keys typed before the give-back stay keys
  state.writeOut(giveBackBytes(state, statusGiveBackBytes(state)));
  // The handle's settings were read after OPOST was added to standard output's; applying
  // standard output's settings last leaves the terminal exactly as it was found.
  (void)::fcntl(state.tty.get(), F_SETFL, state.savedTtyFlags);
  (void)::tcsetattr(state.tty.get(), TCSANOW, &state.savedTty);
  (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &state.savedStdout);
  state.tty.reset();
  state.takenOver = false;
}

// Learns the screen size and cursor position anew.
void learnWindow(ConsoleState& state) {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    state.rows = size.ws_row;
    state.columns = size.ws_col;
  } else if (std::optional<QueryAnswer> answer = queryTerminal(QueryKind::kSize)) {
    state.rows = answer->first;
    state.columns = answer->second;
  } else {
    state.rows = 25;
    state.columns = 80;
  }
  const std::optional<QueryAnswer> at = queryTerminal(QueryKind::kPosition);
  state.trackedRow = at ? at->first : 1;
  state.trackedColumn = at ? at->second : 1;
  armGiveBack(state, statusGiveBackBytes(state));
}

}  // namespace

void serviceWindowChange() {
  ConsoleState& state = consoleState();
  if (takeWindowChange() && state.takenOver) learnWindow(state);
}

void openConsole() {
  ConsoleState& state = consoleState();
  if (state.mode != ConsoleMode::kPlain) return;
  state = ConsoleState();
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return;  // an empty TERM names no terminal either
  const bool known = state.termcap.load(term);
  // An unknown type on a real terminal is still a terminal: driven as ANSI rather than left in
  // plain mode, where the board's control bytes would act on the screen.
  if (!known && ::isatty(STDOUT_FILENO) == 0) return;
  if (!known) state.termcap.useBuiltInAnsi();
  termios out{};
  if (::tcgetattr(STDOUT_FILENO, &out) != 0) return;
  state.termcap.setLibraryVariables(::cfgetospeed(&out));
  if (!state.termcap.flag("am")) return;
  state.caps = fetchCapabilities(state.termcap);
  state.statusLine = statusLineOf(state.termcap);
  state.mode = isLinuxConsole(term) ? ConsoleMode::kLinuxConsole : ConsoleMode::kOtherTerminal;
  if (!takeOver(state)) {
    state.mode = ConsoleMode::kPlain;
    return;
  }
  if (!known) state.unknownType = term;
  installGiveBack(state, statusGiveBackBytes(state));
  learnWindow(state);
  installWindowSignal();
  installStopSignals();
}

void closeConsole() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain) return;
  clearStatusLine();
  state.fixTextView();
  giveBack(state);
  removeWindowSignal();
  removeStopSignals();
  removeFatalSignals();
  state.mode = ConsoleMode::kPlain;
}

void suspendConsole() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain) return;
  state.fixTextView();
  giveBack(state);
}

void resumeConsole() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain || state.takenOver) return;
  if (!takeOver(state)) {
    // The terminal went away while the command had it (its window was closed): the console
    // carries on in plain mode only for as long as the program takes to end. A terminal still
    // there (the program was put in the background) just leaves the console in plain mode.
    if (!terminalStillThere()) state.terminalGone = true;
    removeWindowSignal();
    removeStopSignals();
    removeFatalSignals();
    state.mode = ConsoleMode::kPlain;
    return;
  }
  armGiveBack(state, statusGiveBackBytes(state));
}

void showStatusLine(std::string_view text) {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain || !state.takenOver || state.terminalGone) return;
  const std::string bytes = statusShowBytes(state, text);
  if (bytes.empty()) return;
  state.writeOut(bytes);
  if (state.statusShown) return;
  state.statusShown = true;
  // A crash or Ctrl+Z from now on takes the text away too.
  armGiveBack(state, statusGiveBackBytes(state));
}

void clearStatusLine() {
  ConsoleState& state = consoleState();
  if (!state.statusShown) return;
  state.statusShown = false;
  if (state.mode == ConsoleMode::kPlain || !state.takenOver || state.terminalGone) return;
  state.writeOut(statusClearBytes(state));
  state.statusLength = 0;
  armGiveBack(state, statusGiveBackBytes(state));
}

std::string unknownTerminalType() { return consoleState().unknownType; }

bool terminalGone() { return consoleState().terminalGone; }

bool consolePlain() { return consoleState().mode == ConsoleMode::kPlain; }

ConsoleSession::ConsoleSession() { openConsole(); }

ConsoleSession::~ConsoleSession() { closeConsole(); }

}  // namespace mvex
