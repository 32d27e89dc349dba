#include "console/give_back.h"

#include <string_view>

#include "console/console_signals.h"
#include "console/console_state.h"

namespace mvex {
namespace {

constexpr std::string_view kLinuxFontMap = "\x1b(U";
constexpr std::string_view kLinuxDefaultMap = "\x1b(B";

// The handler copies the bytes into room of its own, so the texts need not outlive the call.
GiveBack handlerGiveBack(const ConsoleState& state, const std::string& bytes,
                         const std::string& takeBack) {
  return GiveBack{bytes,    state.savedStdout, state.savedTty, state.tty.get(), state.savedTtyFlags,
                  takeBack, state.rawStdout,   state.rawTty};
}

}  // namespace

std::string giveBackBytes(ConsoleState& state, std::string_view statusClear) {
  std::string bytes(statusClear);
  const int first = state.viewFirst != 0 ? state.viewFirst : 1;
  if (first != 1 || state.viewLastRow() != state.rows) {
    bytes += state.capability(state.caps.cs, state.rows - 1, 0);
    bytes += state.capability(state.caps.cl);
    bytes += state.capability(state.caps.ho);
  }
  if (state.mode == ConsoleMode::kLinuxConsole) bytes += kLinuxDefaultMap;
  bytes += state.capability(state.caps.me);
  bytes += state.capability(state.caps.ve);
  bytes += state.capability(state.caps.ke);
  return bytes;
}

std::string takeOverBytes(ConsoleState& state) {
  std::string start;
  if (state.mode == ConsoleMode::kLinuxConsole) start += kLinuxFontMap;
  start += state.capability(state.caps.ks);
  return start;
}

void armGiveBack(ConsoleState& state, std::string_view statusClear) {
  const std::string bytes = giveBackBytes(state, statusClear);
  const std::string takeBack = takeOverBytes(state);
  armFatalSignals(handlerGiveBack(state, bytes, takeBack));
}

void installGiveBack(ConsoleState& state, std::string_view statusClear) {
  const std::string bytes = giveBackBytes(state, statusClear);
  const std::string takeBack = takeOverBytes(state);
  installFatalSignals(handlerGiveBack(state, bytes, takeBack));
}

}  // namespace mvex
