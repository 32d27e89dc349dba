/*
 * Turns the program's four positional arguments (port, rate, delay, compiler command) into an
 * AppState, filling in defaults, and prints the start-up banner. readSettings reads the rate into
 * portSettings before calling setPortName, because setPortName builds portSpec from those
 * settings; a rate that cannot be read leaves no portSpec. delayFromText and delayNote share
 * holdsNoNumber, so a text that begins with no number both falls back to the default and gets a
 * note. startUp is readSettings plus the terminal output.
 */
#include "app/start_up.h"

#include <cmath>
#include <limits>
#include <utility>

namespace mvex {

namespace {

// Used for a delay of 0, for a NaN value, and for any text that begins with no number.
constexpr int32_t kDefaultDelayMs = 20;
// Divided by progressCells in readSettings: 28676 / 32 = 896, with the remainder of 4 dropped.
constexpr int32_t kBarUnits = 28676;

void printLine(UserTerminal& terminal, std::string_view text) {
  terminal.print(text);
  terminal.newLine();
}

// Whether `text` has something in it, but no number where it begins (after spaces): "echo",
// "fast", "inf". Numbers may have a sign, begin with a point, or be "&H10" and the like.
bool holdsNoNumber(std::string_view text) {
  // An empty or all-space text returns false, so an absent argument gets the default without a
  // note.
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;  // absent: the default, without a word
  text.remove_prefix(start);
  const auto digitAt = [&text](size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
  };
  // A text that begins with '&', such as "&H10", is counted as a number without looking further.
  if (text[0] == '&') return false;
  // One sign and then one point are skipped before a digit is required. For "-.5e1", i reaches 2,
  // where '5' is a digit, so it is a number; for "inf", 'i' is not a digit.
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i < text.size() && text[i] == '.') ++i;
  return !digitAt(i);
}

}  // namespace

int32_t delayFromText(std::string_view text) {
  if (holdsNoNumber(text)) return kDefaultDelayMs;
  const double value = numberValue(text);
  if (std::isnan(value)) return kDefaultDelayMs;
  // rint rounds halves to the even neighbour in the default rounding mode.
  const double rounded = std::rint(value);
  constexpr double kLowest = std::numeric_limits<int32_t>::min();
  constexpr double kHighest = std::numeric_limits<int32_t>::max();
  // The value is held inside the int32 range before the cast, which would be undefined for a value
  // out of range. For example, "1e30" becomes 2147483647.
  const double held = rounded < kLowest ? kLowest : (rounded > kHighest ? kHighest : rounded);
  const auto delay = static_cast<int32_t>(held);
  // "0.4" rounds to 0 and so becomes 20; negative delays are kept as they are.
  return delay == 0 ? kDefaultDelayMs : delay;
}

std::optional<PortSpec> portSettingsFor(std::string_view baudText) {
  // The board's line: 8 data bits, no parity, one stop bit; no waits for the modem lines.
  PortSpec settings;
  // For "9600" the text read is "9600,N,8,1,CD0,DS,CS,RS".
  if (readPortSettings(std::string(baudText) + ",N,8,1,CD0,DS,CS,RS", settings) !=
      ErrorNumber::kSuccess) {
    return std::nullopt;
  }
  return settings;
}

void setPortName(AppState& app, std::string name) {
  app.portName = std::move(name);
  app.netAddress = parseNetAddress(app.portName);
  // portSpec is cleared first, so a name that fails to read, or a network name, leaves none from
  // an earlier name.
  app.portSpec.reset();
  if (!app.portSettings || app.portName.empty() || isNetworkName(app.portName)) return;
  PortSpec portSpec = *app.portSettings;
  if (readPortName(app.portName, portSpec) == ErrorNumber::kSuccess) app.portSpec = portSpec;
}

AppState readSettings(const ArgumentList& arguments) {
  AppState app;
  app.baudText = arguments.commandArgument(2);
  app.delayMs = delayFromText(arguments.commandArgument(3));
  app.compilerCommand = arguments.commandArgument(4);
  // Recorded before the "9600" default is filled in, so later code can tell an explicit rate from
  // the default.
  app.baudGiven = !app.baudText.empty();
  if (app.baudText.empty()) app.baudText = "9600";
  if (app.compilerCommand.empty()) app.compilerCommand = "mvxcomp";

  app.portSettings = portSettingsFor(app.baudText);
  setPortName(app, arguments.commandArgument(1));
  app.tempFileName = "mvexterm.tmpbytes";
  app.progressCells = 32;
  app.charsPerMark = kBarUnits / app.progressCells;
  app.quitRequested = false;
  return app;
}

std::string delayNote(std::string_view text) {
  if (!holdsNoNumber(text)) return {};
  // escapeControls keeps control bytes in the argument from reaching the terminal raw; ESC is
  // shown as "\x1b".
  return escapeControls(text) + ": not a delay in milliseconds; using " +
         std::to_string(kDefaultDelayMs) + " ms (for pacing by the board's echo, use --pace echo).";
}

AppState startUp(const ArgumentList& arguments, UserTerminal& terminal) {
  AppState app = readSettings(arguments);
  if (const std::string type = terminal.unknownTerminalType(); !type.empty()) {
    printLine(terminal, "Unknown terminal type \"" + escapeControls(type) + "\": using ANSI.");
  }
  terminal.newLine();
  printLine(terminal, "***** MORVEX TERMINAL 1.02 *****");
  printLine(terminal, "Press reset switch for MORVEX menu");
  printLine(terminal, "Press Esc to show options or quit");
  terminal.newLine();
  // Printed after the banner and its closing blank line.
  if (const std::string note = delayNote(arguments.commandArgument(3)); !note.empty()) {
    printLine(terminal, note);
  }
  return app;
}

}  // namespace mvex
