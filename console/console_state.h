#ifndef MVEX_CONSOLE_CONSOLE_STATE_H_
#define MVEX_CONSOLE_CONSOLE_STATE_H_

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/key_reader.h"
#include "io/event_wait.h"
#include "io/unique_fd.h"

namespace mvex {

/// How the console drives the terminal; decided once when it is opened.
enum class ConsoleMode { kPlain, kLinuxConsole, kOtherTerminal };

/// The terminal capabilities the console writes; an empty string is an absent capability.
struct Capabilities {
  std::string cm, ho, cs, cl, me, ve, vi, ks, ke, bl;
};

/// The terminal's key strings (from its capabilities) in the order they enter the escape table.
std::vector<KeySequence> terminalKeySequences();

/// The one console state of the process, shared by the console's own files.
struct ConsoleState {
  ConsoleMode mode = ConsoleMode::kPlain;
  Capabilities caps;
  int rows = 24;
  int columns = 80;
  int trackedRow = 1;
  int trackedColumn = 1;
  bool cursorShown = true;
  int viewFirst = 0;  ///< 0 while the text view is unset
  int viewLast = 0;
  bool takenOver = false;       ///< raw mode is applied and must be given back
  bool terminalAnswers = true;  ///< false once a query went unanswered, until an answer comes
  std::chrono::milliseconds answerWait{500};  ///< how long a query waits for its answer
  UniqueFd tty;                ///< "/dev/tty", keys and query answers are read from it
  termios savedStdout{};       ///< standard output's settings as found at the first takeover
  termios savedTty{};          ///< the handle's, read after OPOST was added to standard output
  bool settingsFound = false;  ///< the two above hold the settings found at the first takeover
  int savedTtyFlags = 0;
  std::string unknownType;  ///< TERM when the database did not know it and ANSI is used instead
  termios rawStdout{};      ///< standard output's settings while taken over
  termios rawTty{};         ///< the handle's settings while taken over

  KeyReader keys{terminalKeySequences};  ///< the terminal's bytes, decoded into keys and answers
  bool ttyAtEnd = false;                 ///< the terminal handle reported its end (hang-up)
  bool terminalGone = false;  ///< the user's terminal hung up or failed: nobody is left there
  std::optional<TimePoint> endWritesUntil;  ///< asked to end: writes wait for room until then
  int plainByte = -1;                       ///< plain mode: a byte of standard input read ahead
  bool plainAtEnd = false;                  ///< plain mode: standard input reached its end
};

/// The process-wide console state.
ConsoleState& consoleState();

/// Writes all of `bytes` to standard output, retrying on EINTR and short writes; gives up
/// silently when standard output fails.
void writeOut(std::string_view bytes);

/// Writes capability `capability` expanded for (column, row), both 0-based.
void writeCapability(const std::string& capability, int column = 0, int row = 0);

/// Runs the window-size work deferred by the signal handler, when a change was signalled.
void serviceWindowChange();

/// Reads every byte the terminal handle holds right now and hands it to the key reader.
void readWaitingInput(ConsoleState& state);

}  // namespace mvex

#endif  // MVEX_CONSOLE_CONSOLE_STATE_H_
