#ifndef MVEX_CONSOLE_KEY_TEST_INPUT_H_
#define MVEX_CONSOLE_KEY_TEST_INPUT_H_

// Key strings for exercising the key decoder without a terminal. Used by tests and the fuzz
// targets only.

#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace mvex {

/// The key strings of an xterm in keypad-transmit mode, in the order the console enters them.
inline std::vector<KeySequence> xtermKeys() {
  return {
      {"\x1bOA", kKeyUp},
      {"\x1bOB", kKeyDown},
      {"\x1bOD", kKeyLeft},
      {"\x1bOC", kKeyRight},
      {"\x1b[2~", kKeyInsert},
      {"\x1b[3~", kKeyDelete},
      {"\x1bOH", kKeyHome},
      {"\x1bOF", kKeyEnd},
      {"\x1b[5~", kKeyPageUp},
      {"\x1b[6~", kKeyPageDown},
      {"\x1bOP", kKeyF1},
      {"\x1bOQ", kKeyF1 + 1},
      {"\x1bOR", kKeyF1 + 2},
      {"\x1bOS", kKeyF1 + 3},
      {"\x1b[15~", kKeyF1 + 4},
      {"\x1b[17~", kKeyF1 + 5},
      {"\x1b[18~", kKeyF1 + 6},
      {"\x1b[19~", kKeyF1 + 7},
      {"\x1b[20~", kKeyF1 + 8},
      {"\x1b[21~", kKeyF1 + 9},
      {"\t", 9},
      {"\x7f", 8},
  };
}

/// What a run of terminal bytes decoded to: the keys and the answers, each in order.
struct Decoded {
  std::vector<KeyCode> keys;
  std::vector<QueryAnswer> answers;
};

/// Decodes `parts` as they arrive one after the other, each before the wait for the rest of a
/// sequence ran out; after the last no more bytes come.
inline Decoded decodeArrivals(const std::vector<std::string>& parts, const EscapeTable& table,
                              bool answerExpected = false) {
  Decoded decoded;
  std::string pending;
  for (size_t i = 0; i < parts.size(); ++i) {
    pending += parts[i];
    const bool final = i + 1 == parts.size();
    for (;;) {
      const DecodeStep step = decodeFront(pending, table, final, answerExpected);
      if (step.kind == DecodeKind::kIncomplete || step.used == 0) break;
      if (step.kind == DecodeKind::kKey) decoded.keys.push_back(step.key);
      if (step.kind == DecodeKind::kAnswer) decoded.answers.push_back(step.answer);
      pending.erase(0, step.used);
    }
  }
  return decoded;
}

}  // namespace mvex

#endif  // MVEX_CONSOLE_KEY_TEST_INPUT_H_
