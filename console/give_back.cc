// What giving the user's terminal back writes, and keeping the fatal-signal and stop handlers
// armed with the same bytes, so that a crash or Ctrl+Z leaves the terminal as a normal end does.

#include <string_view>

#include "console/console.h"
#include "console/console_signals.h"

namespace mvex {
namespace {

constexpr std::string_view kLinuxFontMap = "\x1b(U";
constexpr std::string_view kLinuxDefaultMap = "\x1b(B";

}  // namespace

// The status line's text taken away while one is shown, the whole-screen scroll region when the
// text view was fixed at another size, the default character set, attributes, cursor and keypad
// reset.
std::string Console::giveBackBytes() {
  std::string bytes = status_.giveBackBytes(termcap_);
  const int first = viewFirst_ != 0 ? viewFirst_ : 1;
  if (first != 1 || viewLastRow() != rows_) {
    bytes += capability(caps_.cs, rows_ - 1, 0);
    bytes += capability(caps_.cl);
    bytes += capability(caps_.ho);
  }
  if (mode_ == ConsoleMode::kLinuxConsole) bytes += kLinuxDefaultMap;
  bytes += capability(caps_.me);
  bytes += capability(caps_.ve);
  bytes += capability(caps_.ke);
  return bytes;
}

// The Linux console's font map and keypad transmit mode.
std::string Console::takeOverBytes() {
  std::string start;
  if (mode_ == ConsoleMode::kLinuxConsole) start += kLinuxFontMap;
  start += capability(caps_.ks);
  return start;
}

// To call again whenever one of the bytes changes (size, status line). The handler copies the
// bytes into room of its own, so the texts need not outlive the call.
void Console::armGiveBack() {
  const std::string bytes = giveBackBytes();
  const std::string takeBack = takeOverBytes();
  armFatalSignals(raw_.handlerGiveBack(bytes, takeBack));
}

// As armGiveBack, for the first time: installs the fatal-signal handlers.
void Console::installGiveBack() {
  const std::string bytes = giveBackBytes();
  const std::string takeBack = takeOverBytes();
  installFatalSignals(raw_.handlerGiveBack(bytes, takeBack));
}

}  // namespace mvex
