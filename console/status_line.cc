#include "console/status_line.h"

#include <algorithm>

#include "console/console_state.h"

namespace mvex {

std::string statusShowBytes(ConsoleState& state, std::string_view text) {
  const StatusLine& line = state.statusLine;
  if (!line.usable()) return {};
  std::string shown;
  for (const char byte : text) shown.push_back(byte >= 0x20 && byte < 0x7F ? byte : '?');
  if (line.width > 0 && shown.size() > static_cast<size_t>(line.width)) {
    shown.resize(static_cast<size_t>(line.width));
  }
  // A status row keeps what is not written over; a shorter text must blank the rest.
  const size_t length = shown.size();
  if (length < state.statusLength) shown.resize(state.statusLength, ' ');
  state.statusLength = length;
  return state.capability(line.to, 0, 0) + shown + state.capability(line.from);
}

std::string statusClearBytes(ConsoleState& state) {
  const StatusLine& line = state.statusLine;
  if (!line.usable()) return {};
  if (!line.disable.empty()) return state.capability(line.disable);
  return state.capability(line.to, 0, 0) + state.capability(line.from);
}

std::string statusGiveBackBytes(ConsoleState& state) {
  return state.statusShown ? statusClearBytes(state) : std::string();
}

}  // namespace mvex
