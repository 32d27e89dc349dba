#ifndef MVEX_CONSOLE_KEYBOARD_H_
#define MVEX_CONSOLE_KEYBOARD_H_

#include <optional>

#include "console/key_types.h"
#include "io/event_wait.h"

namespace mvex {

/// Takes the next key without waiting; empty when none is waiting (always in plain mode).
[[nodiscard]] KeyString readKey();

/// Waits for the next key and returns it: an ordinary key's byte, a special key as
/// 255 + 256 * scan code. Returns -1 when no key can come any more (end of input, a terminal
/// that hung up or failed) or the program was asked to end (endSignal).
int waitKey();

/// True when a key is waiting; the key stays for the next readKey or waitKey. In plain mode
/// true until standard input is known to be at its end.
[[nodiscard]] bool keyWaiting();

/// Sleeps `ms` milliseconds, ending at once when a key is waiting or arrives; -1 waits for a
/// key. Below -1, and -1 in plain mode, it returns at once; so does every wait once the program
/// was asked to end (endSignal). Waits without polling.
void sleepMs(int ms);

/// The descriptor the terminal's keys arrive on, for the program's one wait; -1 when no key
/// can arrive (plain mode, or the terminal hung up).
[[nodiscard]] int keyInputFd();

/// When bytes of a key sequence that came in part must be decided; nothing when none wait.
[[nodiscard]] std::optional<TimePoint> keyDeadline();

}  // namespace mvex

#endif  // MVEX_CONSOLE_KEYBOARD_H_
