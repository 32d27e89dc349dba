#ifndef MVEX_CONSOLE_CONSOLE_STATE_H_
#define MVEX_CONSOLE_CONSOLE_STATE_H_

// The one console object of the process: everything the console knows of the user's terminal,
// held in one place and reached by the console's own files through consoleState().

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_reader.h"
#include "console/status_capability.h"
#include "console/termcap.h"
#include "io/event_wait.h"
#include "io/unique_fd.h"

namespace mvex {

/// How the console drives the terminal; decided once when it is opened.
enum class ConsoleMode { kPlain, kLinuxConsole, kOtherTerminal };

/// The terminal capabilities the console writes; an empty string is an absent capability.
struct Capabilities {
  std::string cm, ho, cs, cl, me, ve, vi, ks, ke, bl;
};

/// The console's state: the terminal's description, the screen as tracked, the terminal
/// handle with the settings to give back, and the key input.
class ConsoleState {
 public:
  ConsoleMode mode = ConsoleMode::kPlain;
  Termcap termcap;  ///< the description of TERM (or the built-in ANSI one)
  Capabilities caps;
  StatusLine statusLine;     ///< the description's status line; unusable when it has none
  bool statusShown = false;  ///< text was shown on the status line and is not taken away yet
  size_t statusLength = 0;   ///< the length of the text last shown there
  std::string unknownType;   ///< TERM when the database did not know it and ANSI is used instead

  int rows = 24;
  int columns = 80;
  int trackedRow = 1;
  int trackedColumn = 1;
  bool cursorShown = true;
  int viewFirst = 0;  ///< 0 while the text view is unset
  int viewLast = 0;

  bool takenOver = false;      ///< raw mode is applied and must be given back
  UniqueFd tty;                ///< "/dev/tty", keys and query answers are read from it
  termios savedStdout{};       ///< standard output's settings as found at the first takeover
  termios savedTty{};          ///< the handle's, read after OPOST was added to standard output
  bool settingsFound = false;  ///< the two above hold the settings found at the first takeover
  int savedTtyFlags = 0;
  termios rawStdout{};  ///< standard output's settings while taken over
  termios rawTty{};     ///< the handle's settings while taken over

  KeyReader keys;               ///< the terminal's bytes, decoded into keys and answers
  bool ttyAtEnd = false;        ///< the terminal handle reported its end (hang-up)
  bool terminalGone = false;    ///< the user's terminal hung up or failed: nobody is left there
  bool terminalAnswers = true;  ///< false once a query went unanswered, until an answer comes
  std::chrono::milliseconds answerWait{500};  ///< how long a query waits for its answer
  int plainByte = -1;                         ///< plain mode: a byte of standard input read ahead
  bool plainAtEnd = false;                    ///< plain mode: standard input reached its end

  /// A console in plain mode whose key reader takes the key strings of `termcap`.
  ConsoleState();

  /// Capability `capability` expanded for (column, row), both 0-based, with its padding.
  [[nodiscard]] std::string capability(const std::string& capability, int column, int row);

  /// Capability `capability`, which takes no arguments, with its padding.
  [[nodiscard]] std::string capability(const std::string& capability);

  /// The last row of the text view: as fixed, else the whole screen as it stands.
  [[nodiscard]] int viewLastRow() const;

  /// Sets a text view still unset to span the whole screen as it stands.
  void fixTextView();

  /// Reads every byte the terminal handle holds right now and hands it to the key reader; a
  /// hang-up or failure of the handle marks the terminal gone.
  void readWaitingInput();

  /// Writes all of `bytes` to standard output, retrying on EINTR and short writes; gives up
  /// silently when standard output fails. Once the program was asked to end, the bytes go
  /// through the non-blocking terminal handle and wait for room only a bounded time.
  void writeOut(std::string_view bytes);

 private:
  // Hands one byte of a capability's expansion to the console object (see capability).
  static int collectExpansion(int byte);

  // Once the program was asked to end: writes through the non-blocking terminal handle, waiting
  // for room only until endWritesUntil_.
  void writeBeforeEnd(std::string_view bytes);

  std::string expansion_;                    // the capability being expanded, as its bytes come
  std::optional<TimePoint> endWritesUntil_;  // asked to end: writes wait for room until then
};

/// The process-wide console object.
ConsoleState& consoleState();

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_STATE_H_
