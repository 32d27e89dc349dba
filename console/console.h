#ifndef MVEX_CONSOLE_CONSOLE_H_
#define MVEX_CONSOLE_CONSOLE_H_

// The console: everything the program knows of the user's terminal and every operation on it,
// in one object that the console session owns.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_handover.h"
#include "console/key_reader.h"
#include "console/key_types.h"
#include "console/raw_mode.h"
#include "console/screen_output.h"
#include "console/status_line.h"
#include "console/termcap.h"
#include "console/user_terminal.h"
#include "io/event_wait.h"

namespace mvex {

/// How the console drives the terminal; decided once when it is opened.
enum class ConsoleMode { kPlain, kLinuxConsole, kOtherTerminal };

/// The terminal capabilities the console writes; an empty string is an absent capability.
struct Capabilities {
  std::string cm, ho, cs, cl, me, ve, vi, ks, ke, bl;
};

/// The user's terminal: the description of TERM, the screen as tracked, the terminal handle
/// with the settings to give back, and the key input. In plain mode (before open, after close,
/// or when the terminal cannot be taken over) bytes are written as they are and keys are read
/// from standard input. The application sees it as its UserTerminal.
class Console final : public UserTerminal {
 public:
  /// A console in plain mode.
  Console();
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Takes the terminal over: raw key input from "/dev/tty", the start sequences, the fatal-
  /// signal and window-size handlers, the screen size and cursor position. When the terminal
  /// cannot be taken over (TERM unset, TERM unknown while standard output is no terminal, no
  /// automatic margins, not a terminal, not in the foreground) the console stays in plain mode
  /// and the terminal is left as it was. A TERM the terminal database does not know, on a
  /// terminal, is driven with a built-in ANSI description (unknownTerminalType).
  void open();

  /// Gives the terminal back as it was found and switches to plain mode; nothing in plain mode.
  void close();

  /// Gives the terminal back as close does, keeping the mode for resume.
  void suspend();

  /// Takes the terminal over again after suspend. When that fails the console goes to plain
  /// mode, with the terminal left as suspend gave it back; when it failed because the terminal
  /// hung up meanwhile, gone() turns true as well.
  void resume();

  /// Writes `text` at the cursor; control bytes BS, FF, SO, SI and ESC show as glyphs, 0 as a
  /// space (plain mode: unchanged). Output failures are ignored.
  void print(std::string_view text) override;

  /// Writes one line end through print.
  void newLine() override;

  /// Moves the cursor `n` columns right without writing in the skipped cells; past the last
  /// column a line end is written first.
  void skipColumns(int n) override;

  /// Moves the cursor to (`row`, `column`), 1-based; 0 keeps that coordinate, an invalid
  /// position keeps both. `cursor` 1 shows the cursor, 0 hides it, -1 leaves it.
  void locate(int row, int column, int cursor) override;

  /// The cursor row as the terminal reports it, else as tracked; 0 in plain mode.
  [[nodiscard]] int cursorRow() override;

  /// The cursor column as the terminal reports it, else as tracked; 0 in plain mode.
  [[nodiscard]] int cursorColumn() override;

  /// The cursor position as the terminal reports it, else as tracked; (0, 0) in plain mode.
  [[nodiscard]] ScreenPosition cursorPosition();

  /// The screen size as last learned (24 x 80 in plain mode).
  [[nodiscard]] int screenRows();
  [[nodiscard]] int screenColumns();

  /// Rings the terminal's bell (its `bl` capability); nothing when absent or in plain mode.
  void ringBell();

  /// Takes the next key without waiting; empty when none is waiting (always in plain mode).
  [[nodiscard]] KeyString readKey() override;

  /// True when a key is waiting; the key stays for the next readKey. In plain mode
  /// true until standard input is known to be at its end.
  [[nodiscard]] bool keyWaiting();

  /// Sleeps `ms` milliseconds, ending at once when a key is waiting or arrives; -1 waits for a
  /// key. Below -1, and -1 in plain mode, it returns at once; so does every wait once the
  /// program was asked to end (endSignal). Waits without polling.
  void sleepMs(int ms);

  /// The "Press any key" wait: sleepMs(-1).
  void awaitAnyKey() override { sleepMs(-1); }

  /// The descriptor the terminal's keys arrive on, for the program's one wait; -1 when no key
  /// can arrive (plain mode, or the terminal hung up).
  [[nodiscard]] int keyFd() override;

  /// When bytes of a key sequence that came in part must be decided; nothing when none wait.
  [[nodiscard]] std::optional<TimePoint> keyDeadline() override;

  /// Opens a question: prints `prompt` unchanged and starts the line editor (LineEditor) at
  /// the cursor, which is shown while the question is open. In plain mode, which hands no keys
  /// to anyone, only the prompt is printed.
  void promptLine(std::string_view prompt) override;

  /// Gives the question's line editor one key; once Enter confirmed the line, the cursor is
  /// shown as before the question, the line ends, and the line is returned exactly as typed.
  [[nodiscard]] std::optional<std::string> answerKey(int key) override;

  /// Shows `text` on the terminal's status line; nothing where there is none (plain mode, or a
  /// description without one).
  void showStatus(std::string_view text) override;

  /// Takes away the text shown with showStatus; nothing when none is shown.
  void clearStatus() override;

  /// Hands the terminal to an external command (suspend) and takes it back (resume).
  [[nodiscard]] TerminalHandover& handover() override { return handover_; }

  /// True once the program was asked to end (endSignal).
  [[nodiscard]] bool stopRequested() override;

  /// True while the console is in plain mode: the terminal is not taken over and bytes are
  /// written as they are.
  [[nodiscard]] bool plain() const { return mode_ == ConsoleMode::kPlain; }

  /// The terminal type `TERM` named when the terminal database did not know it and the console
  /// drives the terminal with its built-in ANSI description; empty otherwise (also in plain
  /// mode).
  [[nodiscard]] std::string unknownTerminalType() override { return unknownType_; }

  /// True once the user's terminal is gone: its key handle hung up or failed (EIO), or it was no
  /// longer there to be taken over again after an external command (hung up meanwhile). Stays
  /// true after close.
  [[nodiscard]] bool gone() override { return terminalGone_; }

 private:
  // Takeover and give-back (console.cc).
  bool takeOver();
  void giveBack();
  void learnWindow();
  void serviceWindowChange();
  void leaveTakeover();

  // What a give-back writes, and the handlers armed with it (give_back.cc).
  std::string giveBackBytes();
  std::string takeOverBytes();
  void armGiveBack();
  void installGiveBack();

  // Bytes in and out (console_bytes.cc).
  std::string capability(const std::string& capability, int column, int row) const;
  std::string capability(const std::string& capability) const;
  int viewLastRow() const;
  void fixTextView();
  void readWaitingInput();
  void writeOut(std::string_view bytes);
  void writeBeforeEnd(std::string_view bytes);

  // The screen (console_output.cc).
  ScreenPosition currentPosition();
  std::string cursorMotion(int row, int column);

  // Keys (keyboard.cc).
  bool keysCanArrive() const;
  bool answersEnded() const;
  bool awaitTerminalInput(std::optional<TimePoint> pauseEnd);
  void probePlainInput();
  std::optional<KeyCode> takeKey(bool consume);

  // The terminal's answers (terminal_query.cc): sends the query `kind` and waits a bounded time
  // for its answer; every other byte that arrives meanwhile is kept as key input. Nothing when
  // there is no terminal, it hung up, the program was asked to end (before or during the wait),
  // or the terminal did not answer: it is then not asked again until a late answer arrives.
  std::optional<QueryAnswer> queryTerminal(QueryKind kind);

  ConsoleMode mode_ = ConsoleMode::kPlain;
  Termcap termcap_;  // the description of TERM (or the built-in ANSI one)
  Capabilities caps_;
  StatusText status_;        // the description's status line and what is shown there
  std::string unknownType_;  // TERM when the database did not know it and ANSI is used

  int rows_ = 24;
  int columns_ = 80;
  int trackedRow_ = 1;
  int trackedColumn_ = 1;
  bool cursorShown_ = true;
  int viewFirst_ = 0;  // 0 while the text view is unset
  int viewLast_ = 0;

  RawMode raw_;  // the terminal handle and its settings, as found and as set

  KeyReader keys_;               // the terminal's bytes, decoded into keys and answers
  bool ttyAtEnd_ = false;        // the terminal handle reported its end (hang-up)
  bool terminalGone_ = false;    // the user's terminal hung up or failed: nobody is left there
  bool terminalAnswers_ = true;  // false once a query went unanswered, until an answer comes
  std::chrono::milliseconds answerWait_{500};  // how long a query waits for its answer
  struct Question;                             // the open question's editor (console_prompt.cc)
  std::unique_ptr<Question> question_;         // none while no question is open
  int plainByte_ = -1;                         // plain mode: a byte of standard input read ahead
  bool plainAtEnd_ = false;                    // plain mode: standard input reached its end
  std::optional<TimePoint> endWritesUntil_;    // asked to end: writes wait for room until then

  ConsoleHandover handover_{*this};
};

/// Owns the console, opened for the session's lifetime and closed at its end: the program's
/// UserTerminal while a terminal is there. Declared first in
/// main, so that everything declared after it is closed before the terminal is given back.
class ConsoleSession {
 public:
  ConsoleSession() { console_.open(); }
  ~ConsoleSession() { console_.close(); }
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  /// The session's console, the user's terminal.
  [[nodiscard]] Console& console() { return console_; }

 private:
  Console console_;
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_H_
