#ifndef MVEX_CONSOLE_KEY_DECODER_H_
#define MVEX_CONSOLE_KEY_DECODER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_types.h"
#include "console/query_answer.h"

namespace mvex {

/// F1 to F5, which the Linux console sends as ESC "[[A" to ESC "[[E".
inline constexpr int kLinuxFunctionKeys = 5;

/// A capability string a key sends (starting with ESC) and the key it stands for.
struct KeySequence {
  std::string bytes;
  KeyCode key;
};

/// The tree of byte sequences that may follow an ESC, with the keys they complete.
class EscapeTable {
 public:
  /// Marks a mouse report: three more bytes follow, and no key results.
  static constexpr KeyCode kMouseReport = -2;

  /// Builds the tree from `sequences` in order (each one's leading ESC is left out; sequences
  /// of one byte, and those holding a second ESC, are skipped), then the Linux console's F1 to
  /// F5, ESC "[[A" to ESC "[[E", then the mouse-report marker "[M". A sequence that repeats,
  /// extends or is a prefix of one entered earlier is skipped: the first wins.
  explicit EscapeTable(const std::vector<KeySequence>& sequences);

  /// Result of looking one byte up on a level.
  struct Step {
    bool found = false;
    KeyCode key = -1;  ///< the completed key when `next` is -1
    int next = -1;     ///< the next level when the sequence goes on
  };
  /// Looks `byte` up on level `level` (0 is the top level).
  [[nodiscard]] Step find(int level, unsigned char byte) const;

 private:
  struct Entry {
    unsigned char byte;
    KeyCode key;
    int next;
  };
  void add(const std::string& tail, KeyCode key);

  std::vector<std::vector<Entry>> levels_;
};

/// What the bytes at the front of the terminal's input stand for.
enum class DecodeKind {
  kNothing,     ///< no bytes, or a mouse report (`used` bytes) that gives no key
  kKey,         ///< `key`, from the first `used` bytes
  kAnswer,      ///< a terminal's answer to a query, from the first `used` bytes
  kDropped,     ///< an unknown sequence of `used` bytes, to be dropped
  kIncomplete,  ///< the bytes begin a sequence that more bytes may complete; `used` is 0
};

/// One decision of `decodeFront`.
struct DecodeStep {
  DecodeKind kind = DecodeKind::kNothing;
  size_t used = 0;           ///< bytes at the front the decision takes
  KeyCode key = 0;           ///< the key of kKey
  QueryAnswer answer{};      ///< the answer of kAnswer
  bool mayBeAnswer = false;  ///< kIncomplete: the bytes may still become an answer
};

/// Decides what the front of `pending` stands for. 127 gives key 8, LF key 13, any byte other
/// than ESC its own key. From an ESC on, in this order:
/// - ESC followed by ESC, or by a byte that begins no sequence of `table` (Esc and a letter
///   typed quickly, or pasted): the ESC is the Esc key alone, and the byte after it is decoded
///   on its own.
/// - An answer ESC "[row;columnR" or ESC "[8;rows;columnst" (numbers of 1 to 6 digits) is
///   kAnswer, whole or after its parts arrived one by one. The position answer is a key only
///   when `table` holds exactly those bytes and `answerExpected` is false: while the console
///   waits for an answer, that answer wins over a key sending the same bytes (some terminals'
///   F3 with a modifier), and otherwise the key wins.
/// - A proper beginning of an answer, of a sequence of `table` or of the shape of a sequence
///   is kIncomplete, unless `final` (the rest did not come in time): then a lone ESC is the
///   Esc key and anything else is kDropped, all of it.
/// - A sequence of `table` gives its key; ESC "[M" and three bytes give kNothing.
/// - Any other sequence is kDropped by its shape, and what follows it stays: ESC "[" with
///   parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F) and one final byte
///   (0x40-0x7E); ESC "[[" and one byte; ESC "O" and one byte; ESC and one other byte. A byte
///   that does not fit the shape ends the sequence before it and stays.
[[nodiscard]] DecodeStep decodeFront(std::string_view pending, const EscapeTable& table, bool final,
                                     bool answerExpected = false);

}  // namespace mvex

#endif  // MVEX_CONSOLE_KEY_DECODER_H_
