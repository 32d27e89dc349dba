/*
 * Tests the key reader and its key queue by handing over terminal bytes at chosen times and
 * comparing the keys and answers taken. `run` plays the console's loop: before each arrival it
 * settles every deadline the reader names, then takes all that is ready, so a case only lists
 * arrivals and expected results. Cases cover sequences split across arrivals, waits that run out,
 * awaited and unawaited answers, a full queue and the newest-answer rule.
 */
#include "console/key_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/key_test_input.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;
using TimePoint = KeyReader::TimePoint;

// Times count from one hour past the clock's zero, so no time a test uses equals a
// default-constructed TimePoint.
const TimePoint kStart{std::chrono::hours(1)};

TimePoint at(int ms) { return kStart + milliseconds(ms); }

struct Arrival {
  int ms;
  std::string bytes;
};

// What the console saw: keys in order, each answer as "P" or "S" and its numbers.
struct Seen {
  std::vector<KeyCode> keys;
  std::vector<std::string> answers;
};

// Drains every ready key, then at most one answer of each kind, position first; the answer 5;7 to
// a position query is recorded as "P5,7".
void takeEverything(KeyReader& reader, TimePoint now, Seen& seen) {
  while (const std::optional<KeyCode> key = reader.next(now)) seen.keys.push_back(*key);
  for (const QueryKind kind : {QueryKind::kPosition, QueryKind::kSize}) {
    if (const std::optional<QueryAnswer> answer = reader.takeAnswer(kind)) {
      seen.answers.push_back((kind == QueryKind::kPosition ? "P" : "S") +
                             std::to_string(answer->first) + "," + std::to_string(answer->second));
    }
  }
}

// Runs `reader` as the console's loop does: bytes are handed over when they arrive, and the
// reader is asked again at each deadline it names before the next arrival.
Seen run(const std::vector<Arrival>& arrivals, int answerUntilMs = -1) {
  KeyReader reader(xtermKeys);
  if (answerUntilMs >= 0) reader.expectAnswer(at(answerUntilMs));
  Seen seen;
  // Takes keys exactly at each deadline up to `limit`, so the outcome does not depend on how late
  // a real loop would wake.
  const auto wakeUntil = [&](TimePoint limit) {
    while (const std::optional<TimePoint> deadline = reader.deadline()) {
      if (*deadline > limit) return;
      takeEverything(reader, *deadline, seen);
    }
  };
  for (const Arrival& arrival : arrivals) {
    wakeUntil(at(arrival.ms));
    reader.add(arrival.bytes, at(arrival.ms));
    takeEverything(reader, at(arrival.ms), seen);
  }
  // With no limit every waiting sequence gets settled, and no byte may stay undecided.
  wakeUntil(TimePoint::max());
  EXPECT_FALSE(reader.holdsBytes());
  return seen;
}

// Without a query a sequence must end within 25 ms of its first byte: ESC at 0 with A at 24 is
// still Up, but OA at 30 misses the deadline at 25, giving ESC, O and A. An awaited answer
// stretches that wait: ESC at 10 and `[1;9R` at 300 make P1,9 when awaited until 500, but keys
// when awaited only until 200 or not at all.
TEST(KeyReaderTest, WaitsForTheRestOfASequenceAsLongAsItMayTake) {
  const struct {
    const char* name;
    std::vector<Arrival> arrivals;
    int answerUntilMs;
    std::vector<KeyCode> keys;
    std::vector<std::string> answers;
  } kCases[] = {
      {"Esc alone", {{0, "\x1b"}}, -1, {27}, {}},
      {"cursor up in two parts", {{0, "\x1b"}, {10, "OA"}}, -1, {kKeyUp}, {}},
      {"cursor up in three parts", {{0, "\x1b"}, {10, "O"}, {24, "A"}}, -1, {kKeyUp}, {}},
      {"Esc, then O and A too late", {{0, "\x1b"}, {30, "OA"}}, -1, {27, 'O', 'A'}, {}},
      {"Insert in two parts", {{0, "\x1b[2"}, {5, "~"}}, -1, {kKeyInsert}, {}},
      {"an unfinished sequence goes", {{0, "\x1b[2"}, {40, "~"}}, -1, {'~'}, {}},
      {"paste behind an unknown key", {{0, "\x1b[1;2Aok"}}, -1, {'o', 'k'}, {}},
      {"bracketed paste", {{0, "\x1b[200~"}, {3, "ab"}, {6, "\x1b[201~"}}, -1, {'a', 'b'}, {}},
      {"answer, not awaited", {{0, "\x1b[5;7R"}}, -1, {}, {"P5,7"}},
      {"answer in parts, not awaited", {{0, "\x1b[5"}, {20, ";7R"}}, -1, {}, {"P5,7"}},
      {"awaited answer's tail comes late", {{10, "\x1b"}, {300, "[1;9R"}}, 500, {}, {"P1,9"}},
      {"without a query the same bytes are keys",
       {{10, "\x1b"}, {300, "[1;9R"}},
       -1,
       {27, '[', '1', ';', '9', 'R'},
       {}},
      {"Esc while an answer is awaited", {{10, "\x1b"}}, 500, {27}, {}},
      {"Esc, then the answer", {{10, "\x1b"}, {60, "\x1b[2;3R"}}, 500, {27}, {"P2,3"}},
      {"size answer among keys", {{0, "a\x1b[8;24;80tb"}}, 100, {'a', 'b'}, {"S24,80"}},
      {"answer too late for its query",
       {{0, "\x1b"}, {300, "[1;9R"}},
       200,
       {27, '[', '1', ';', '9', 'R'},
       {}},
  };
  // An ESC [ 2 cut off by its deadline, an unknown sequence and the bracketed-paste markers all
  // give no key; only the bytes after them come through.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Seen seen = run(c.arrivals, c.answerUntilMs);
    EXPECT_EQ(c.keys, seen.keys);
    EXPECT_EQ(c.answers, seen.answers);
  }
}

// Cutting the input at any two points, with parts arriving 10 ms apart and an answer awaited until
// 1000, must give exactly what the whole input gives.
TEST(KeyReaderTest, BytesSplitAtAnyPointWithinTheWaitGiveWhatTheyGiveWhole) {
  // ESC [ M with the three bytes after it yields no key, and the trailing ESC waits until 1000
  // before it becomes Esc.
  const std::string kTyped = "a\x1bOA\x1b[3~\x1b[24~b\x1b[7;9R\x1b[M xyc\x1bxd\x1b[8;2;3t\x1b";
  const Seen whole = run({{0, kTyped}}, 1000);
  // ESC x: x begins no key sequence, so the ESC is Esc and x follows it.
  EXPECT_EQ((std::vector<KeyCode>{'a', kKeyUp, kKeyDelete, 'b', 'c', 27, 'x', 'd', 27}),
            whole.keys);
  EXPECT_EQ((std::vector<std::string>{"P7,9", "S2,3"}), whole.answers);
  // Both cut points run to the string's end inclusive, so empty parts are tried as well.
  for (size_t first = 0; first <= kTyped.size(); ++first) {
    for (size_t second = first; second <= kTyped.size(); ++second) {
      SCOPED_TRACE(std::to_string(first) + ", " + std::to_string(second));
      const Seen split = run({{0, kTyped.substr(0, first)},
                              {10, kTyped.substr(first, second - first)},
                              {20, kTyped.substr(second)}},
                             1000);
      EXPECT_EQ(whole.keys, split.keys);
      EXPECT_EQ(whole.answers, split.answers);
    }
  }
}

TEST(KeyReaderTest, NamesTheDeadlineOfAnIncompleteSequenceOnly) {
  KeyReader reader(xtermKeys);
  EXPECT_FALSE(reader.deadline().has_value());
  reader.add("ab", at(0));
  EXPECT_FALSE(reader.deadline().has_value());
  reader.add("\x1b", at(10));
  // ESC arrived at 10, so its rest may take until 10 + 25 = 35.
  EXPECT_EQ(at(35), reader.deadline());
  reader.expectAnswer(at(300));
  EXPECT_EQ(at(300), reader.deadline());  // it may be the answer's ESC
  // At 40 the ESC may still begin the answer, so only the keys before it come out; it stays held
  // until `next` at 300 settles it as Esc.
  EXPECT_EQ('a', reader.next(at(40)));
  EXPECT_EQ('b', reader.next(at(40)));
  EXPECT_FALSE(reader.next(at(40)).has_value());
  EXPECT_TRUE(reader.holdsBytes());
  EXPECT_EQ(27, reader.next(at(300)));
  EXPECT_FALSE(reader.deadline().has_value());
  EXPECT_FALSE(reader.holdsBytes());
}

TEST(KeyReaderTest, PeekLeavesTheKeyForNext) {
  KeyReader reader(xtermKeys);
  reader.add("\x1bOAx", at(0));
  EXPECT_EQ(kKeyUp, reader.peek(at(0)));
  EXPECT_EQ(kKeyUp, reader.next(at(0)));
  EXPECT_EQ('x', reader.next(at(0)));
  EXPECT_FALSE(reader.peek(at(0)).has_value());
}

// The 255-key queue cannot take all 300 bytes, so the rest wait undecoded with no deadline, and
// each `next` frees room for more, returning every byte in order.
TEST(KeyReaderTest, AFullQueueLeavesBytesPendingAndLosesNoTypedKey) {
  KeyReader reader(xtermKeys);
  std::string paste;
  for (int i = 0; i < 300; ++i) paste.push_back(static_cast<char>('a' + i % 26));
  reader.add(paste, at(0));
  EXPECT_TRUE(reader.holdsBytes());
  EXPECT_FALSE(reader.deadline().has_value());
  std::string taken;
  while (const std::optional<KeyCode> key = reader.next(at(1)))
    taken.push_back(static_cast<char>(*key));
  EXPECT_EQ(paste, taken);
}

// The answer sits behind more keys than the queue holds, yet `takeAnswer` finds it right after
// `add`, and the keys around it come out without its bytes.
TEST(KeyReaderTest, AnAwaitedAnswerBehindAFullQueueIsFoundAtOnce) {
  KeyReader reader(xtermKeys);
  const std::string paste(300, 'x');
  reader.expectAnswer(at(250));
  reader.add(paste + "\x1b[4;2R" + "y", at(0));
  const std::optional<QueryAnswer> answer = reader.takeAnswer(QueryKind::kPosition);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(4, answer->first);
  EXPECT_EQ(2, answer->second);
  std::string taken;
  while (const std::optional<KeyCode> key = reader.next(at(1)))
    taken.push_back(static_cast<char>(*key));
  EXPECT_EQ(paste + "y", taken);
}

// Of the two position answers only 2;2 is kept, and taking it leaves none; `8;3;4t` yields the
// size 3, 4.
TEST(KeyReaderTest, KeepsOnlyTheNewestAnswerOfEachKindUntilTaken) {
  KeyReader reader(xtermKeys);
  reader.add("\x1b[1;1R\x1b[2;2R\x1b[8;3;4t", at(0));
  const std::optional<QueryAnswer> position = reader.takeAnswer(QueryKind::kPosition);
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(2, position->first);
  EXPECT_FALSE(reader.takeAnswer(QueryKind::kPosition).has_value());
  const std::optional<QueryAnswer> size = reader.takeAnswer(QueryKind::kSize);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(3, size->first);
  EXPECT_EQ(4, size->second);
}

// Of 256 slots one stays free to tell full from empty, so pushing 0 to 299 drops the oldest 45,
// leaving 45 through 299.
TEST(KeyQueueTest, KeepsTheNewest255KeysWhen300AreAppended) {
  KeyQueue queue;
  for (KeyCode key = 0; key < 300; ++key) queue.push(key);
  std::vector<KeyCode> held;
  while (std::optional<KeyCode> key = queue.pop()) held.push_back(*key);
  ASSERT_EQ(255u, held.size());
  EXPECT_EQ(45, held.front());
  EXPECT_EQ(299, held.back());
  EXPECT_TRUE(queue.empty());
}

TEST(KeyQueueTest, PeekLeavesTheOldestKeyForTheNextPop) {
  KeyQueue queue;
  EXPECT_FALSE(queue.peek().has_value());
  queue.push(kKeyUp);
  queue.push('x');
  EXPECT_EQ(kKeyUp, queue.peek());
  EXPECT_EQ(kKeyUp, queue.pop());
  EXPECT_EQ('x', queue.pop());
  EXPECT_FALSE(queue.pop().has_value());
}

}  // namespace
}  // namespace mvex
