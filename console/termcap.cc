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

}  // namespace

bool Termcap::load(const char* term) {
  builtIn_ = false;
  // A failed tgetent leaves the library holding the entry loaded before: it must not be read.
  loaded_ = tgetent(entry_.data(), term) == 1;
  return loaded_;
}

bool Termcap::flag(const char* id) const {
  if (builtIn_) return std::string_view(id) == "am";
  return loaded_ && tgetflag(id) == 1;
}

int Termcap::number(const char* id) const {
  if (builtIn_ || !loaded_) return -1;
  return tgetnum(id);
}

std::string Termcap::string(const char* id) const {
  if (builtIn_) {
    for (const BuiltInString& entry : kAnsi) {
      if (entry.id == id) return std::string(entry.value);
    }
    return "";
  }
  if (!loaded_) return "";
  const char* value = tgetstr(id, nullptr);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return value;
}

void Termcap::setLibraryVariables(speed_t speed) const {
  const std::string pad = string("pc");
  PC = pad.empty() ? '\0' : pad[0];
  UP = nullptr;
  BC = nullptr;
  ospeed = static_cast<short>(speed);
}

void Termcap::put(const char* expanded, ByteOutput out) const {
  if (builtIn_) {
    // The built-in strings hold no padding.
    for (const char* at = expanded; *at != '\0'; ++at) (void)out(static_cast<unsigned char>(*at));
    return;
  }
  (void)tputs(expanded, 1, out);  // tputs only fails on a null string, excluded here
}

void Termcap::expand(const std::string& capability, int column, int row, ByteOutput out) const {
  if (capability.empty()) return;
  const char* expanded = tgoto(capability.c_str(), column, row);
  if (expanded != nullptr) put(expanded, out);
}

void Termcap::plain(const std::string& capability, ByteOutput out) const {
  if (!capability.empty()) put(capability.c_str(), out);
}

namespace {

// The library hands the bytes of an expansion to a function without context, one by one: they
// are collected in the text this points to, for the length of one expanded or padded call.
std::string* gExpansion = nullptr;

int collectExpansion(int byte) {
  gExpansion->push_back(static_cast<char>(byte));
  return byte;
}

// Points gExpansion at `text` for its lifetime.
class ExpansionTarget {
 public:
  explicit ExpansionTarget(std::string& text) { gExpansion = &text; }
  ~ExpansionTarget() { gExpansion = nullptr; }
  ExpansionTarget(const ExpansionTarget&) = delete;
  ExpansionTarget& operator=(const ExpansionTarget&) = delete;
};

}  // namespace

std::string Termcap::expanded(const std::string& capability, int column, int row) const {
  std::string bytes;
  const ExpansionTarget target(bytes);
  expand(capability, column, row, collectExpansion);
  return bytes;
}

std::string Termcap::padded(const std::string& capability) const {
  std::string bytes;
  const ExpansionTarget target(bytes);
  plain(capability, collectExpansion);
  return bytes;
}

}  // namespace mvex
