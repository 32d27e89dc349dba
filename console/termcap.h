#ifndef MVEX_CONSOLE_TERMCAP_H_
#define MVEX_CONSOLE_TERMCAP_H_

#include <termios.h>

#include <array>
#include <string>

namespace mvex {

/// The capability description of the user's terminal: the database entry of its type, or the
/// built-in ANSI description standing in for a type the database does not know. The console
/// holds the one in use.
class Termcap {
 public:
  /// Receives the bytes of an expansion one by one, as the termcap library hands them out.
  using ByteOutput = int (*)(int);

  /// Loads the capability entry of terminal type `term`. Returns true when an entry was found;
  /// on false no capability may be fetched and the previous entry is no longer usable.
  [[nodiscard]] bool load(const char* term);

  /// Makes the built-in ANSI description stand in for a database entry, for a terminal type
  /// the database does not know: ANSI cursor addressing, clearing, scroll region, cursor
  /// visibility, bell and key sequences, automatic margins, no padding. Lasts until the next
  /// load.
  void useBuiltInAnsi() { builtIn_ = true; }

  /// True when the loaded entry has the boolean capability `id` (e.g. "am").
  [[nodiscard]] bool flag(const char* id) const;

  /// The numeric capability `id` (e.g. "ws"), or -1 when absent.
  [[nodiscard]] int number(const char* id) const;

  /// The string capability `id` as stored in the entry, or "" when absent.
  [[nodiscard]] std::string string(const char* id) const;

  /// Sets the termcap library's own variables: the pad character from `pc` (NUL when absent),
  /// no up or back-space strings, and the output speed `speed`.
  void setLibraryVariables(speed_t speed) const;

  /// Expands capability `capability` with the cursor-motion arguments (column, row, 0-based),
  /// applies its padding and hands the bytes to `out`. An empty capability gives none.
  void expand(const std::string& capability, int column, int row, ByteOutput out) const;

  /// Applies the padding of a capability that takes no arguments and hands the bytes to `out`.
  void plain(const std::string& capability, ByteOutput out) const;

  /// The bytes expand gives for `capability` at (column, row), both 0-based.
  [[nodiscard]] std::string expanded(const std::string& capability, int column, int row) const;

  /// The bytes plain gives for `capability`.
  [[nodiscard]] std::string padded(const std::string& capability) const;

 private:
  void put(const char* expanded, ByteOutput out) const;

  bool builtIn_ = false;  ///< the built-in description stands in for a database entry
  bool loaded_ = false;   ///< the last load found an entry
  /// The entry as tgetent stores it: unused by ncurses, kept for other termcap libraries.
  std::array<char, 4096> entry_{};
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_TERMCAP_H_
