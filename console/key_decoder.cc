#include "console/key_decoder.h"

namespace mvex {

EscapeTable::EscapeTable(const std::vector<KeySequence>& sequences) : levels_(1) {
  for (const KeySequence& sequence : sequences) {
    // An ESC always begins a sequence of its own, so a key string holding a second one could
    // never be matched.
    if (sequence.bytes.size() > 1 && sequence.bytes.find('\x1b', 1) == std::string::npos) {
      add(sequence.bytes.substr(1), sequence.key);
    }
  }
  // The Linux console sends ESC "[[A" to ESC "[[E" for F1 to F5; a description that lacks them
  // would otherwise let the last letter through as a key of its own.
  for (int i = 0; i < kLinuxFunctionKeys; ++i) {
    add(std::string("[[") + static_cast<char>('A' + i), kKeyF1 + i);
  }
  add("[M", kMouseReport);
}

void EscapeTable::add(const std::string& tail, KeyCode key) {
  int level = 0;
  for (size_t i = 0; i < tail.size(); ++i) {
    const auto byte = static_cast<unsigned char>(tail[i]);
    const bool last = i + 1 == tail.size();
    const Step step = find(level, byte);
    if (step.found) {
      // A complete entry ends every match through it, and a shorter sequence would cut off
      // the longer one already entered: the first one entered is kept.
      if (step.next < 0 || last) return;
      level = step.next;
      continue;
    }
    if (last) {
      levels_[level].push_back({byte, key, -1});
      return;
    }
    const int next = static_cast<int>(levels_.size());
    levels_[level].push_back({byte, -1, next});
    levels_.emplace_back();
    level = next;
  }
}

EscapeTable::Step EscapeTable::find(int level, unsigned char byte) const {
  for (const Entry& entry : levels_[level]) {
    if (entry.byte == byte) return {true, entry.key, entry.next};
  }
  return {};
}

namespace {

constexpr size_t kMaxDigits = 6;
constexpr size_t kMouseReportLength = 6;

enum class Match { kNo, kPrefix, kComplete };

struct PatternMatch {
  Match match = Match::kNo;
  size_t used = 0;
  int numbers[2] = {0, 0};
};

// Matches `pattern` at the front of `input`; '#' in the pattern stands for a number of 1 to 6
// digits. kPrefix when `input` ends before the pattern does and may still match it.
PatternMatch matchPattern(std::string_view input, std::string_view pattern) {
  PatternMatch result;
  size_t at = 0;
  int count = 0;
  for (const char token : pattern) {
    if (token != '#') {
      if (at == input.size()) return {Match::kPrefix};
      if (input[at] != token) return {};
      ++at;
      continue;
    }
    size_t digits = 0;
    int value = 0;
    while (at + digits < input.size() && input[at + digits] >= '0' && input[at + digits] <= '9') {
      if (digits == kMaxDigits) return {};
      value = value * 10 + (input[at + digits] - '0');
      ++digits;
    }
    if (at + digits == input.size()) return {Match::kPrefix};
    if (digits == 0) return {};
    result.numbers[count++] = value;
    at += digits;
  }
  result.match = Match::kComplete;
  result.used = at;
  return result;
}

struct TableMatch {
  Match match = Match::kNo;
  size_t used = 0;
  KeyCode key = 0;
};

// Follows `table` with the bytes behind the ESC at the front of `input`.
TableMatch matchTable(std::string_view input, const EscapeTable& table) {
  int level = 0;
  for (size_t at = 1; at < input.size(); ++at) {
    const EscapeTable::Step step = table.find(level, static_cast<unsigned char>(input[at]));
    if (!step.found) return {};
    if (step.next < 0) return {Match::kComplete, at + 1, step.key};
    level = step.next;
  }
  return {Match::kPrefix};
}

struct Shape {
  bool complete;
  size_t length;
};

bool within(char c, int low, int high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// The length of the escape sequence at the front of `input` (at least two bytes, the second
// not an ESC) judged by its shape alone.
Shape shapeOf(std::string_view input) {
  if (input[1] == '[') {
    // The Linux console's function keys: ESC "[[" and one letter.
    if (input.size() == 3 && input[2] == '[') return {false, 3};
    if (input.size() > 3 && input[2] == '[') return {true, input[3] == kEsc ? size_t{3} : 4};
    size_t at = 2;
    while (at < input.size() && within(input[at], 0x30, 0x3F)) ++at;
    while (at < input.size() && within(input[at], 0x20, 0x2F)) ++at;
    if (at == input.size()) return {false, at};
    // A byte that fits no part of the shape ends the sequence before it.
    return {true, within(input[at], 0x40, 0x7E) ? at + 1 : at};
  }
  if (input[1] == 'O') {
    if (input.size() == 2) return {false, 2};
    return {true, input[2] == kEsc ? size_t{2} : size_t{3}};
  }
  return {true, 2};
}

DecodeStep keyStep(KeyCode key, size_t used) { return {DecodeKind::kKey, used, key}; }

DecodeStep answerStep(QueryKind kind, const PatternMatch& match) {
  DecodeStep step{DecodeKind::kAnswer, match.used};
  step.answer = {kind, match.numbers[0], match.numbers[1]};
  return step;
}

DecodeStep incompleteStep(bool mayBeAnswer) {
  DecodeStep step{DecodeKind::kIncomplete};
  step.mayBeAnswer = mayBeAnswer;
  return step;
}

DecodeStep decodeEscape(std::string_view pending, const EscapeTable& table, bool final,
                        bool answerExpected) {
  if (pending.size() == 1) return final ? keyStep(kKeyEscape, 1) : incompleteStep(true);
  if (pending[1] == kEsc) return keyStep(kKeyEscape, 1);
  // A byte that begins no sequence of the table was typed after Esc (both came in one read):
  // Esc, then that key.
  if (!table.find(0, static_cast<unsigned char>(pending[1])).found) return keyStep(kKeyEscape, 1);
  const PatternMatch position = matchPattern(pending, "\x1b[#;#R");
  const PatternMatch size = matchPattern(pending, "\x1b[8;#;#t");
  const TableMatch known = matchTable(pending, table);
  if (position.match == Match::kComplete) {
    const bool isKey = known.match == Match::kComplete && known.used == position.used &&
                       known.key != EscapeTable::kMouseReport;
    if (isKey && !answerExpected) return keyStep(known.key, known.used);
    return answerStep(QueryKind::kPosition, position);
  }
  if (size.match == Match::kComplete) return answerStep(QueryKind::kSize, size);
  const bool answerBegins = position.match == Match::kPrefix || size.match == Match::kPrefix;
  if (answerBegins && !final) return incompleteStep(true);
  const Shape shape = shapeOf(pending);
  const DecodeStep dropAll{DecodeKind::kDropped, pending.size()};
  if (known.match == Match::kComplete) {
    if (known.key != EscapeTable::kMouseReport) return keyStep(known.key, known.used);
    if (pending.size() >= kMouseReportLength) return {DecodeKind::kNothing, kMouseReportLength};
    return final ? dropAll : incompleteStep(false);
  }
  if (known.match == Match::kPrefix || !shape.complete) {
    return final ? dropAll : incompleteStep(false);
  }
  return {DecodeKind::kDropped, shape.length};
}

}  // namespace

DecodeStep decodeFront(std::string_view pending, const EscapeTable& table, bool final,
                       bool answerExpected) {
  if (pending.empty()) return {};
  const auto byte = static_cast<unsigned char>(pending[0]);
  if (byte == 127) return keyStep(kKeyBackspace, 1);
  if (byte == '\n') return keyStep(kKeyEnter, 1);
  if (byte != kEsc) return keyStep(byte, 1);
  return decodeEscape(pending, table, final, answerExpected);
}

}  // namespace mvex
