#include "console/termcap.h"

#include <termcap.h>

#include <string_view>

namespace mvex {
namespace {

// The description used for a terminal type the database does not know: the ANSI sequences that
// every terminal emulator and the Linux console understand. No keypad mode is switched, so the
// cursor keys send their ESC [ forms. The strings with arguments are written in the database's
// own parameter notation, as tgetstr gives them and tgoto expects them (row first).
struct BuiltInString {
  std::string_view id;
  std::string_view value;
};
constexpr BuiltInString kAnsi[] = {
    {"cm", "\x1b[%i%p1%d;%p2%dH"},
    {"ho", "\x1b[H"},
    {"cs", "\x1b[%i%p1%d;%p2%dr"},
    {"cl", "\x1b[H\x1b[2J"},
    {"me", "\x1b[0m"},
    {"ve", "\x1b[?25h"},
    {"vi", "\x1b[?25l"},
    {"bl", "\x07"},
    {"ku", "\x1b[A"},
    {"kd", "\x1b[B"},
    {"kr", "\x1b[C"},
    {"kl", "\x1b[D"},
    {"kh", "\x1b[H"},
    {"@7", "\x1b[F"},
    {"kI", "\x1b[2~"},
    {"kD", "\x1b[3~"},
    {"kP", "\x1b[5~"},
    {"kN", "\x1b[6~"},
    {"k1", "\x1bOP"},
    {"k2", "\x1bOQ"},
    {"k3", "\x1bOR"},
    {"k4", "\x1bOS"},
    {"k5", "\x1b[15~"},
    {"k6", "\x1b[17~"},
    {"k7", "\x1b[18~"},
    {"k8", "\x1b[19~"},
    {"k9", "\x1b[20~"},
    {"k;", "\x1b[21~"},
    {"kT", "\x1b[Z"},
    {"kb", "\x08"},
};

// True while the built-in description stands in for a database entry.
bool gBuiltIn = false;

// tputs hands every byte to a plain function without context, so the bytes of one expansion
// are collected here for the length of that call.
std::string* gTputsSink = nullptr;

int collectByte(int byte) {
  if (gTputsSink != nullptr) gTputsSink->push_back(static_cast<char>(byte));
  return byte;
}

std::string runTputs(const char* expanded) {
  if (gBuiltIn) return expanded;  // the built-in strings hold no padding
  std::string bytes;
  gTputsSink = &bytes;
  (void)tputs(expanded, 1, collectByte);  // tputs only fails on a null string, excluded here
  gTputsSink = nullptr;
  return bytes;
}

}  // namespace

bool loadTermEntry(const char* term) {
  // The entry buffer is unused by ncurses but must exist for other termcap libraries.
  static char entry[4096];
  gBuiltIn = false;
  return tgetent(entry, term) == 1;
}

void useBuiltInAnsi() { gBuiltIn = true; }

bool termFlag(const char* id) {
  if (gBuiltIn) return std::string_view(id) == "am";
  return tgetflag(id) == 1;
}

std::string termString(const char* id) {
  if (gBuiltIn) {
    for (const BuiltInString& entry : kAnsi) {
      if (entry.id == id) return std::string(entry.value);
    }
    return "";
  }
  const char* value = tgetstr(id, nullptr);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return value;
}

void setTermVariables(speed_t speed) {
  const std::string pad = termString("pc");
  PC = pad.empty() ? '\0' : pad[0];
  UP = nullptr;
  BC = nullptr;
  ospeed = static_cast<short>(speed);
}

std::string expandCapability(const std::string& capability, int column, int row) {
  if (capability.empty()) return "";
  const char* expanded = tgoto(capability.c_str(), column, row);
  if (expanded == nullptr) return "";
  return runTputs(expanded);
}

std::string plainCapability(const std::string& capability) {
  if (capability.empty()) return "";
  return runTputs(capability.c_str());
}

}  // namespace mvex
