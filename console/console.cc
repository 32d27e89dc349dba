#include "console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "console/console_signals.h"
#include "console/console_state.h"
#include "console/termcap.h"
#include "console/terminal_query.h"
#include "io/event_wait.h"

namespace mvex {
namespace {

constexpr std::string_view kLinuxFontMap = "\x1b(U";
constexpr std::string_view kLinuxDefaultMap = "\x1b(B";

// How long, in all, the last writes wait for a terminal that takes nothing once the program was
// asked to end.
constexpr auto kEndWriteWait = std::chrono::milliseconds(500);

void writeBeforeEnd(ConsoleState& state, std::string_view bytes);

bool isLinuxConsole(const char* term) {
  return std::strcmp(term, "console") == 0 || std::strncmp(term, "linux", 5) == 0;
}

Capabilities fetchCapabilities() {
  Capabilities caps;
  caps.cm = termString("cm");
  caps.ho = termString("ho");
  caps.cs = termString("cs");
  caps.cl = termString("cl");
  caps.me = termString("me");
  caps.ve = termString("ve");
  caps.vi = termString("vi");
  caps.ks = termString("ks");
  caps.ke = termString("ke");
  caps.bl = termString("bl");
  return caps;
}

int effectiveViewLast(const ConsoleState& state) {
  if (state.viewFirst != 0) return state.viewLast;
  return state.rows == 0 ? 25 : state.rows;
}

// The bytes that give the screen back: whole-screen scroll region when the text view was
// fixed at another size, the default character set, attributes, cursor and keypad reset.
std::string giveBackBytes(const ConsoleState& state) {
  std::string bytes;
  const int first = state.viewFirst != 0 ? state.viewFirst : 1;
  if (first != 1 || effectiveViewLast(state) != state.rows) {
    bytes += expandCapability(state.caps.cs, state.rows - 1, 0);
    bytes += plainCapability(state.caps.cl);
    bytes += plainCapability(state.caps.ho);
  }
  if (state.mode == ConsoleMode::kLinuxConsole) bytes += kLinuxDefaultMap;
  bytes += plainCapability(state.caps.me);
  bytes += plainCapability(state.caps.ve);
  bytes += plainCapability(state.caps.ke);
  return bytes;
}

// A text view still unset is set now, spanning the whole screen as it stands.
void fixTextView(ConsoleState& state) {
  if (state.viewFirst != 0) return;
  state.viewLast = effectiveViewLast(state);
  state.viewFirst = 1;
}

// The bytes that start a takeover: the Linux console's font map and keypad transmit mode.
std::string takeOverBytes(const ConsoleState& state) {
  std::string start;
  if (state.mode == ConsoleMode::kLinuxConsole) start += kLinuxFontMap;
  start += plainCapability(state.caps.ks);
  return start;
}

// Whether the user's terminal exists at all: standard output still is one and the process still
// has it as its controlling terminal. Both fail once it hung up.
bool terminalStillThere() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  return tty.valid();
}

GiveBack fatalGiveBack(const ConsoleState& state, const std::string& bytes,
                       const std::string& takeBack) {
  return GiveBack{bytes,    state.savedStdout, state.savedTty, state.tty.get(), state.savedTtyFlags,
                  takeBack, state.rawStdout,   state.rawTty};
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
  writeOut(takeOverBytes(state));
  return true;
}

void giveBack(ConsoleState& state) {
  if (!state.takenOver) return;
  disarmFatalSignals();
  readWaitingInput(state);  // keys typed before the give-back stay keys
  writeOut(giveBackBytes(state));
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
  const std::string bytes = giveBackBytes(state);
  const std::string takeBack = takeOverBytes(state);
  armFatalSignals(fatalGiveBack(state, bytes, takeBack));
}

// Once the program was asked to end: writes through the non-blocking terminal handle, waiting
// for room at most kEndWriteWait in all, so that a window that takes nothing (frozen, or
// nobody reading it) cannot keep the program from ending.
void writeBeforeEnd(ConsoleState& state, std::string_view bytes) {
  if (!state.endWritesUntil) state.endWritesUntil = Clock::now() + kEndWriteWait;
  while (!bytes.empty()) {
    const ssize_t done = ::write(state.tty.get(), bytes.data(), bytes.size());
    const int error = errno;
    if (done > 0) {
      bytes.remove_prefix(static_cast<size_t>(done));
      continue;
    }
    if (done < 0 && error == EINTR) continue;
    if (done < 0 && error == EAGAIN && Clock::now() < *state.endWritesUntil) {
      pollfd room{state.tty.get(), POLLOUT, 0};
      (void)waitForEvents(std::span(&room, 1), state.endWritesUntil);
      continue;
    }
    return;
  }
}

}  // namespace

ConsoleState& consoleState() {
  static ConsoleState state;
  return state;
}

void writeOut(std::string_view bytes) {
  ConsoleState& state = consoleState();
  // Nobody to tell when the screen fails.
  while (!bytes.empty()) {
    // A write blocked by a frozen window is cut short by the signal that asks for the end.
    if (endSignal() != 0 && state.tty.valid()) return writeBeforeEnd(state, bytes);
    const ssize_t done = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(done));
  }
}

void writeCapability(const std::string& capability, int column, int row) {
  writeOut(expandCapability(capability, column, row));
}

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
  const bool known = loadTermEntry(term);
  // An unknown type on a real terminal is still a terminal: driven as ANSI rather than left in
  // plain mode, where the board's control bytes would act on the screen.
  if (!known && ::isatty(STDOUT_FILENO) == 0) return;
  if (!known) useBuiltInAnsi();
  termios out{};
  if (::tcgetattr(STDOUT_FILENO, &out) != 0) return;
  setTermVariables(::cfgetospeed(&out));
  if (!termFlag("am")) return;
  state.caps = fetchCapabilities();
  state.mode = isLinuxConsole(term) ? ConsoleMode::kLinuxConsole : ConsoleMode::kOtherTerminal;
  if (!takeOver(state)) {
    state.mode = ConsoleMode::kPlain;
    return;
  }
  if (!known) state.unknownType = term;
  const std::string bytes = giveBackBytes(state);
  const std::string takeBack = takeOverBytes(state);
  installFatalSignals(fatalGiveBack(state, bytes, takeBack));
  learnWindow(state);
  installWindowSignal();
  installStopSignals();
}

void closeConsole() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain) return;
  fixTextView(state);
  giveBack(state);
  removeWindowSignal();
  removeStopSignals();
  removeFatalSignals();
  state.mode = ConsoleMode::kPlain;
}

void suspendConsole() {
  ConsoleState& state = consoleState();
  if (state.mode == ConsoleMode::kPlain) return;
  fixTextView(state);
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
  const std::string bytes = giveBackBytes(state);
  const std::string takeBack = takeOverBytes(state);
  armFatalSignals(fatalGiveBack(state, bytes, takeBack));
}

std::string unknownTerminalType() { return consoleState().unknownType; }

bool terminalGone() { return consoleState().terminalGone; }

ConsoleSession::ConsoleSession() { openConsole(); }

ConsoleSession::~ConsoleSession() { closeConsole(); }

}  // namespace mvex
