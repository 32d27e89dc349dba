// Fuzzes the key decoder and the key reader with an escape table. The input's last bytes pick
// the table (an xterm's key strings, or key strings taken from the input, as a terminal
// description may hold any), whether an answer is expected, where the bytes are split and
// where an answer is slipped in; the rest are the bytes the terminal sent. Properties: every
// key has a key string of one byte or of 0xFF and a scan code; every step takes at least one
// byte and no more than there are; ESC before a byte that begins no sequence of the table is
// Esc alone; an unknown sequence takes exactly its shape (all that is left when it was cut
// short); an answer slipped in between two steps is an answer and leaves
// the keys as they were; bytes split at any points give the same keys and answers as whole,
// both from the decoder and from a key reader handed the parts.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "console/key_reader.h"
#include "console/key_test_input.h"
#include "console/key_types.h"
#include "fuzz/fuzz_check.h"

namespace mvex {
namespace {

void checkKey(KeyCode key) {
  MVEX_FUZZ_CHECK(key >= 0 && key < 512);
  const KeyString text = keyString(key);
  if (key < 256) {
    MVEX_FUZZ_CHECK(text.size() == 1 && static_cast<unsigned char>(text[0]) == key);
  } else {
    MVEX_FUZZ_CHECK(text.size() == 2 && text[0] == '\xff' &&
                    static_cast<unsigned char>(text[1]) == key - 256);
  }
}

bool within(char c, int low, int high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// The length of an unknown escape sequence at the front of `bytes`, by its shape alone.
size_t shapeLength(const std::string& bytes) {
  if (bytes[1] == '[') {
    if (bytes.size() > 2 && bytes[2] == '[') return bytes.size() > 3 && bytes[3] != '\x1b' ? 4 : 3;
    size_t at = 2;
    while (at < bytes.size() && within(bytes[at], 0x30, 0x3F)) ++at;
    while (at < bytes.size() && within(bytes[at], 0x20, 0x2F)) ++at;
    return at < bytes.size() && within(bytes[at], 0x40, 0x7E) ? at + 1 : at;
  }
  if (bytes[1] == 'O') return bytes.size() > 2 && bytes[2] != '\x1b' ? 3 : 2;
  return 2;
}

// Decodes `typed` whole, checking every step; returns the offsets where a step ended after a
// decision that did not need the end of the input.
std::vector<size_t> checkSteps(const std::string& typed, const EscapeTable& table, bool expected) {
  std::vector<size_t> boundaries{0};
  std::string pending = typed;
  size_t offset = 0;
  while (!pending.empty()) {
    const DecodeStep step = decodeFront(pending, table, true, expected);
    MVEX_FUZZ_CHECK(step.kind != DecodeKind::kIncomplete);
    MVEX_FUZZ_CHECK(step.used >= 1 && step.used <= pending.size());
    const bool cutShort =
        decodeFront(pending, table, false, expected).kind == DecodeKind::kIncomplete;
    if (step.kind == DecodeKind::kKey) checkKey(step.key);
    // ESC before a byte that begins no sequence of the table is Esc alone; that byte stays.
    if (pending.size() > 1 && pending[0] == '\x1b' &&
        (pending[1] == '\x1b' || !table.find(0, static_cast<unsigned char>(pending[1])).found)) {
      MVEX_FUZZ_CHECK(step.kind == DecodeKind::kKey && step.key == kKeyEscape && step.used == 1);
    }
    if (step.kind == DecodeKind::kDropped) {
      MVEX_FUZZ_CHECK(pending[0] == '\x1b');
      MVEX_FUZZ_CHECK(step.used == (cutShort ? pending.size() : shapeLength(pending)));
    }
    pending.erase(0, step.used);
    offset += step.used;
    if (!cutShort) boundaries.push_back(offset);
  }
  return boundaries;
}

bool sameAnswers(const std::vector<QueryAnswer>& a, const std::vector<QueryAnswer>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].first != b[i].first || a[i].second != b[i].second) {
      return false;
    }
  }
  return true;
}

// The keys a key reader gives for `parts` handed over one after the other at once.
std::vector<KeyCode> readerKeys(const std::vector<std::string>& parts, bool expected) {
  const KeyReader::TimePoint start{std::chrono::hours(1)};
  KeyReader reader(xtermKeys);
  if (expected) reader.expectAnswer(start + std::chrono::seconds(1));
  std::vector<KeyCode> keys;
  for (const std::string& part : parts) {
    reader.add(part, start);
    while (const std::optional<KeyCode> key = reader.next(start)) keys.push_back(*key);
  }
  const KeyReader::TimePoint later = start + std::chrono::seconds(2);
  while (const std::optional<KeyCode> key = reader.next(later)) keys.push_back(*key);
  MVEX_FUZZ_CHECK(!reader.holdsBytes() && !reader.deadline().has_value());
  return keys;
}

}  // namespace
}  // namespace mvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mvex;
  FuzzedDataProvider provider(data, size);
  const bool ownTable = provider.ConsumeBool();
  const bool expected = provider.ConsumeBool();
  const auto splits = provider.ConsumeIntegral<uint32_t>();
  const auto slipIn = provider.ConsumeIntegral<uint16_t>();
  std::vector<KeySequence> sequences = xtermKeys();
  if (ownTable) {
    // The same keys with strings from the input, each led by ESC as key capabilities are.
    for (KeySequence& sequence : sequences) {
      sequence.bytes = "\x1b" + provider.ConsumeRandomLengthString(6);
    }
  }
  const EscapeTable table(sequences);
  const std::string typed = provider.ConsumeRemainingBytesAsString();

  const std::vector<size_t> boundaries = checkSteps(typed, table, expected);
  const Decoded whole = decodeArrivals({typed}, table, expected);
  MVEX_FUZZ_CHECK(whole.keys.size() <= typed.size());

  // Split where the bits of `splits` say, in turn.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < typed.size(); ++i) {
    parts.back().push_back(typed[i]);
    if ((splits >> (i % 32)) & 1u) parts.emplace_back();
  }
  const Decoded split = decodeArrivals(parts, table, expected);
  MVEX_FUZZ_CHECK(split.keys == whole.keys);
  MVEX_FUZZ_CHECK(sameAnswers(split.answers, whole.answers));
  if (!ownTable) MVEX_FUZZ_CHECK(readerKeys(parts, expected) == whole.keys);

  // An awaited answer between two steps is an answer, and the keys stay as they were.
  const size_t at = boundaries[slipIn % boundaries.size()];
  const std::string answer = "\x1b[" + std::to_string(slipIn % 999 + 1) + ";7R";
  const Decoded slipped =
      decodeArrivals({typed.substr(0, at) + answer + typed.substr(at)}, table, true);
  const Decoded unslipped = decodeArrivals({typed}, table, true);
  MVEX_FUZZ_CHECK(slipped.keys == unslipped.keys);
  MVEX_FUZZ_CHECK(slipped.answers.size() == unslipped.answers.size() + 1);
  return 0;
}
