#ifndef MVEX_CONSOLE_USER_TERMINAL_H_
#define MVEX_CONSOLE_USER_TERMINAL_H_

#include <optional>
#include <string>
#include <string_view>

#include "console/key_types.h"
#include "io/command.h"
#include "io/event_wait.h"
#include "io/text.h"

namespace mvex {

/// The user's terminal as the application sees it: text shown, the cursor, keys, questions
/// answered key by key, and what the program's one wait must watch for keys. The console implements
/// it for the real terminal; tests script it.
class UserTerminal {
 public:
  virtual ~UserTerminal() = default;

  /// Shows `text` at the cursor (control bytes as glyphs, as the console's print does).
  virtual void print(std::string_view text) = 0;
  /// Shows bytes received from the board; the same as print unless the terminal keeps the
  /// board's bytes apart from what the program says (a session without a terminal).
  virtual void printReceived(std::string_view bytes) { print(bytes); }
  /// Whether printReceived is to get the board's 0 bytes too (a copy byte for byte); the
  /// screen drops them.
  [[nodiscard]] virtual bool keepsZeroBytes() { return false; }
  /// Moves to the start of the next line.
  virtual void newLine() = 0;
  /// Moves the cursor `n` columns right without writing.
  virtual void skipColumns(int n) = 0;
  /// Moves the cursor as the console's locate does (0 keeps a coordinate; `cursor` 1 shows
  /// it, 0 hides it, -1 leaves it).
  virtual void locate(int row, int column, int cursor) = 0;
  [[nodiscard]] virtual int cursorRow() = 0;
  [[nodiscard]] virtual int cursorColumn() = 0;

  /// The next key without waiting; empty when none is complete.
  [[nodiscard]] virtual KeyString readKey() = 0;
  /// The "Press any key" wait: until a key comes, or at once when none can.
  virtual void awaitAnyKey() = 0;
  /// Opens a question at the cursor after showing `prompt`: one line, edited in place, whose
  /// keys the caller hands to answerKey as they come. A question opened again starts afresh;
  /// one never answered (no key can come any more) is simply left.
  virtual void promptLine(std::string_view prompt) = 0;
  /// Gives the open question one key (waitKey form). The line exactly as typed once the key
  /// confirmed it (Enter), which also ends the line on the screen; nothing before that, and
  /// for a key when no question is open.
  [[nodiscard]] virtual std::optional<std::string> answerKey(int key) = 0;

  /// What hands the terminal to an external command and takes it back.
  [[nodiscard]] virtual TerminalHandover& handover() = 0;

  /// Says why a Load or Dump step failed: `message` (control bytes escaped) on a line of its
  /// own, then "> " without a line end, so that the board's prompt stands on the screen again.
  virtual void failedStep(std::string_view message) {
    print(escapeControls(message));
    newLine();
    print("> ");
  }
  /// Names the file the next Load or Dump step is about, for terminals whose messages stand
  /// apart from the board's bytes (a session without a terminal); the screen ignores it.
  virtual void nameStepFile(std::string_view) {}

  /// Whether a progress bar can be drawn (cursor movements work where messages are shown).
  [[nodiscard]] virtual bool showsProgress() { return true; }
  /// Shows `text`, the progress of a long Load, where it does not mix with the board's bytes
  /// (empty: takes it away); nothing where there is no such place.
  virtual void showLoadProgress(std::string_view text) { (void)text; }
  /// Shows `text`, a short line such as a Load's progress, on the terminal's status line (a
  /// place its description names apart from the screen's cells, as a window title); nothing
  /// where there is none. The screen's text is not touched.
  virtual void showStatus(std::string_view text) { (void)text; }
  /// Takes away what showStatus showed: what was there before where it can be put back, else
  /// an empty status line; nothing when nothing is shown.
  virtual void clearStatus() {}
  /// True once the session was asked to end at once (a termination signal); loops that wait
  /// for the board then stop, and the program ends as at Quit.
  [[nodiscard]] virtual bool stopRequested() { return false; }

  /// The descriptor keys arrive on, for the program's one wait; -1 when no key can arrive.
  [[nodiscard]] virtual int keyFd() = 0;
  /// When a key sequence received in part must be decided; nothing when none is pending.
  [[nodiscard]] virtual std::optional<TimePoint> keyDeadline() = 0;
  /// True once nobody is left at the terminal (it hung up, failed, or could not be taken back
  /// after the compiler): the program then ends as it does on a hang-up.
  [[nodiscard]] virtual bool gone() { return false; }
  /// The terminal type the terminal database did not know, when the terminal is driven with
  /// the built-in ANSI description instead; empty otherwise.
  [[nodiscard]] virtual std::string unknownTerminalType() { return {}; }
};

/// Shows `text`, a message of ours, on a line of its own: a line end first unless the cursor is
/// in column 1, and one after it. The names it holds (files, devices, programs, a server's
/// words) may hold control bytes: they are shown escaped (escapeControls).
inline void printOwnLine(UserTerminal& terminal, std::string_view text) {
  if (terminal.cursorColumn() > 1) terminal.newLine();
  terminal.print(escapeControls(text));
  terminal.newLine();
}

}  // namespace mvex

#endif  // MVEX_CONSOLE_USER_TERMINAL_H_
