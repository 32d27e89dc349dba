/*
 * Checks that decodeFront and EscapeTable turn a terminal's bytes into keys and query answers.
 * Each byte run is fed whole, then split at every point and one byte per arrival, and must give
 * the same keys and answers every way, so no decision depends on where a read ended. Single
 * decisions are checked with `final` off and on. Further tests cover a key sharing the position
 * answer's bytes, Esc before a byte no table sequence begins with, and the table keeping the first
 * of overlapping sequences.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_test_input.h"

namespace mvex {
namespace {

// An answer as "P12,40" (position) or "S24,80" (size), for comparing whole lists.
std::vector<std::string> answerTexts(const std::vector<QueryAnswer>& answers) {
  std::vector<std::string> texts;
  for (const QueryAnswer& answer : answers) {
    // Any kind other than kPosition prints as "S"; text lets a whole list compare in one EXPECT_EQ
    // and print readably on failure.
    texts.push_back((answer.kind == QueryKind::kPosition ? "P" : "S") +
                    std::to_string(answer.first) + "," + std::to_string(answer.second));
  }
  return texts;
}

// Every key and answer the run must give, in order; an unknown sequence adds to neither list.
struct Case {
  std::string bytes;
  std::vector<KeyCode> keys;
  std::vector<std::string> answers;
};

// Byte runs as a terminal sends them, each followed by no more bytes.
const Case kCases[] = {
    {"a", {'a'}, {}},
    {std::string(1, '\0'), {0}, {}},
    {"\x7f", {8}, {}},
    {"\x08", {8}, {}},
    {"\n", {13}, {}},
    {"\r", {13}, {}},
    {"\x1b", {27}, {}},
    {"\x1b\x1b", {27, 27}, {}},
    {"\x1bOA", {kKeyUp}, {}},
    {"\x1bOB\x1bOD\x1bOC", {kKeyDown, kKeyLeft, kKeyRight}, {}},
    {"\x1b[3~", {kKeyDelete}, {}},
    {"\x1bOH\x1bOF", {kKeyHome, kKeyEnd}, {}},
    {"\x1b[5~\x1b[6~\x1b[2~", {kKeyPageUp, kKeyPageDown, kKeyInsert}, {}},
    {"\x1bOP\x1b[21~", {kKeyF1, kKeyF1 + 9}, {}},
    {"\x1b\x1bOA", {27, kKeyUp}, {}},
    {"ab\x1bOAc", {'a', 'b', kKeyUp, 'c'}, {}},
    {"\xff\x80", {0xFF, 0x80}, {}},
    // Unknown sequences cost only themselves.
    {"\x1b[24~", {}, {}},
    {"\x1b[24~ab", {'a', 'b'}, {}},
    {"\x1b[[F!", {'!'}, {}},
    {"\x1b[[\x1bOA", {kKeyUp}, {}},
    {"\x1b[1;2Apaste", {'p', 'a', 's', 't', 'e'}, {}},
    {"\x1b[200~hi\x1b[201~", {'h', 'i'}, {}},
    {"\x1b[?1;2 q!", {'!'}, {}},
    {"\x1bOxy", {'y'}, {}},
    // Esc and a key typed quickly (or pasted) arrive together: Esc, then that key.
    {"\x1bL", {27, 'L'}, {}},
    {"\x1bxabc", {27, 'x', 'a', 'b', 'c'}, {}},
    {"\x1b\x7f"
     "a",
     {27, 8, 'a'},
     {}},
    {"\x1b\r", {27, 13}, {}},
    {"\x1b\x31", {27, '1'}, {}},  // ESC 1
    // The Linux console's F1 to F5 are keys where the description lacks them.
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {kKeyF1, kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3, kKeyF1 + 4},
     {}},
    {"a\x1b[[Eb", {'a', kKeyF1 + 4, 'b'}, {}},
    {"\x1bO\x1bOA", {kKeyUp}, {}},
    {"\x1b[1\x01z", {1, 'z'}, {}},
    {"\x1b[1\x1bOA", {kKeyUp}, {}},
    {"\x1b[", {}, {}},
    {"\x1b[1;5", {}, {}},
    {"\x1b[M abz", {'z'}, {}},
    {"\x1b[M a", {}, {}},
    // Answers are never keys.
    {"\x1b[12;40R", {}, {"P12,40"}},
    {"ab\x1b[1;1Rcd", {'a', 'b', 'c', 'd'}, {"P1,1"}},
    {"\x1bOA\x1b[3;7R", {kKeyUp}, {"P3,7"}},
    {"\x1b\x1b[3;7R", {27}, {"P3,7"}},
    {"\x1b[8;24;80t", {}, {"S24,80"}},
    {"x\x1b[8;50;132t", {'x'}, {"S50,132"}},
    {"\x1b[8;24R", {}, {"P8,24"}},
    {"\x1b[999999;1R", {}, {"P999999,1"}},
    {"\x1b[12;40", {}, {}},
    {"\x1b[;40Rx", {'x'}, {}},
    {"\x1b[12Rx", {'x'}, {}},
    {"\x1b[8;24;80Rx", {'x'}, {}},
    {"\x1b[1234567;1Rx", {'x'}, {}},
};

// Each run comes as one arrival with nothing after it, so a front still unfinished at the end is
// decided as final: "\x1b[" alone gives no key.
TEST(KeyDecoderTest, TurnsTerminalBytesIntoKeysAndAnswers) {
  const EscapeTable table(xtermKeys());
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Decoded decoded = decodeArrivals({c.bytes}, table);
    EXPECT_EQ(c.keys, decoded.keys);
    EXPECT_EQ(c.answers, answerTexts(decoded.answers));
  }
}

// split runs from 0 to size + 1: 0 and size leave an empty arrival on one side, and size + 1 means
// one arrival per byte. For "\x1b[12;40R" split at 4, the first arrival "\x1b[12" is a proper
// beginning of the position answer and must wait, not be dropped.
TEST(KeyDecoderTest, BytesSplitAtAnyPointGiveWhatTheyGiveWhole) {
  const EscapeTable table(xtermKeys());
  for (const Case& c : kCases) {
    std::vector<std::string> oneByOne;
    for (const char byte : c.bytes) oneByOne.emplace_back(1, byte);
    for (size_t split = 0; split <= c.bytes.size() + 1; ++split) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " split at " + std::to_string(split));
      const Decoded decoded =
          split > c.bytes.size()
              ? decodeArrivals(oneByOne, table)
              : decodeArrivals({c.bytes.substr(0, split), c.bytes.substr(split)}, table);
      EXPECT_EQ(c.keys, decoded.keys);
      EXPECT_EQ(c.answers, answerTexts(decoded.answers));
    }
  }
}

// mayBeAnswer separates fronts an answer may still complete ("\x1b[2" fits "\x1b[#;#R" so far)
// from those it cannot ("\x1bO", or "\x1b[?25", where '?' is no digit).
TEST(KeyDecoderTest, DecidesEachFrontOrWaitsForTheRest) {
  const EscapeTable table(xtermKeys());
  const struct {
    std::string bytes;
    bool final;
    DecodeKind kind;
    size_t used;
    bool mayBeAnswer;
  } kSteps[] = {
      {"", false, DecodeKind::kNothing, 0, false},
      {"\x1b", false, DecodeKind::kIncomplete, 0, true},
      {"\x1b", true, DecodeKind::kKey, 1, false},
      {"\x1b[", false, DecodeKind::kIncomplete, 0, true},
      {"\x1b[", true, DecodeKind::kDropped, 2, false},
      {"\x1b[1;", false, DecodeKind::kIncomplete, 0, true},
      {"\x1b[8;24;80", false, DecodeKind::kIncomplete, 0, true},
      {"\x1b[2", false, DecodeKind::kIncomplete, 0, true},
      {"\x1bO", false, DecodeKind::kIncomplete, 0, false},
      {"\x1bO", true, DecodeKind::kDropped, 2, false},
      {"\x1b[?25", false, DecodeKind::kIncomplete, 0, false},
      {"\x1b[M a", false, DecodeKind::kIncomplete, 0, false},
      {"\x1b[M a", true, DecodeKind::kDropped, 5, false},
      {"\x1b[M abcd", false, DecodeKind::kNothing, 6, false},
      {"\x1b[24~x", false, DecodeKind::kDropped, 5, false},
      {"\x1bOAx", false, DecodeKind::kKey, 3, false},
      {"\x1b[5;9Rx", false, DecodeKind::kAnswer, 6, false},
      {"\x1bx\x1b", false, DecodeKind::kKey, 1, false},
      {"\x1bL", false, DecodeKind::kKey, 1, false},
      {"\x1b[[", false, DecodeKind::kIncomplete, 0, false},
      {"\x1b[[", true, DecodeKind::kDropped, 3, false},
      {"\x1b[[A", false, DecodeKind::kKey, 4, false},
      {"\x1b[[Zx", false, DecodeKind::kDropped, 4, false},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(testing::PrintToString(s.bytes) + (s.final ? " final" : ""));
    // For example, "\x1b[M abcd" gives kNothing with used 6: the marker completes at "[M", the
    // three bytes after it go with it, and "cd" stays.
    const DecodeStep step = decodeFront(s.bytes, table, s.final);
    EXPECT_EQ(s.kind, step.kind);
    EXPECT_EQ(s.used, step.used);
    EXPECT_EQ(s.mayBeAnswer, step.mayBeAnswer);
  }
}

TEST(KeyDecoderTest, AKeySendingAPositionAnswerIsAnAnswerOnlyWhileOneIsExpected) {
  // Some terminals send ESC "[1;2R" for a function key: the same bytes as the cursor on row 1,
  // column 2.
  std::vector<KeySequence> keys = xtermKeys();
  // The test expects kKeyF1 + 2 from this entry, so those bytes now send that key.
  keys[12].bytes = "\x1b[1;2R";
  const EscapeTable table(keys);
  const struct {
    bool expected;
    std::vector<KeyCode> keys;
    std::vector<std::string> answers;
  } kCases[] = {
      {false, {kKeyF1 + 2}, {}},
      {true, {}, {"P1,2"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected ? "expected" : "not expected");
    // "\x1b[1;3R" matches no key string and is an answer either way; only "\x1b[1;2R" changes with
    // the flag.
    const Decoded decoded = decodeArrivals({"\x1b[1;2R", "\x1b[1;3R"}, table, c.expected);
    std::vector<std::string> answers = c.answers;
    answers.push_back("P1,3");  // no key sends these bytes: always an answer
    EXPECT_EQ(c.keys, decoded.keys);
    EXPECT_EQ(answers, answerTexts(decoded.answers));
  }
}

TEST(KeyDecoderTest, EscBeforeAByteThatBeginsNoSequenceOfTheTableIsEscAlone) {
  // A description whose keys all begin with ESC "[": ESC "O" begins none of them.
  const EscapeTable table({{"\x1b[A", kKeyUp}});
  // Level 0 of this table holds only '[', so 'O' begins nothing and "\x1bOA" gives three keys. In
  // "\x1b[Bx", 'B' follows no entry and no digits start an answer: the shape ESC "[" plus final
  // byte drops three bytes and x stays. "\x1b[[B" is F2 from the Linux keys the constructor always
  // adds.
  const struct {
    std::string bytes;
    std::vector<KeyCode> keys;
  } kCases[] = {
      {"\x1bOA", {27, 'O', 'A'}},
      {"\x1b[A", {kKeyUp}},
      {"\x1b[Bx", {'x'}},
      {"\x1b[[B", {kKeyF1 + 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.keys, decodeArrivals({c.bytes}, table).keys);
  }
}

TEST(EscapeTableTest, LinuxFunctionKeysGiveWayToTheDescriptionsOwnSequences) {
  // The description's "[[A" is entered before the built-in Linux keys, so built-in F1 with the
  // same bytes is skipped, while "[[B" to "[[E" still give F2 to F5.
  const EscapeTable table({{"\x1b[[A", kKeyUp}});
  const EscapeTable::Step bracket = table.find(0, '[');
  ASSERT_TRUE(bracket.found);
  const EscapeTable::Step second = table.find(bracket.next, '[');
  ASSERT_TRUE(second.found);
  EXPECT_EQ(kKeyUp, table.find(second.next, 'A').key);
  EXPECT_EQ(kKeyF1 + 1, table.find(second.next, 'B').key);
  EXPECT_EQ(kKeyF1 + 4, table.find(second.next, 'E').key);
  EXPECT_FALSE(table.find(second.next, 'F').found);
}

TEST(EscapeTableTest, KeepsTheFirstOfSequencesThatRepeatOrOverlap) {
  const EscapeTable table({
      {"\x1b[A", 1},
      {"\x1b[A", 2},   // repeats the first
      {"\x1b[AB", 3},  // runs through a complete entry
      {"\x1b[1~", 4},
      {"\x1b[1", 5},      // a prefix of an entry entered before
      {"\x7f", 6},        // one byte: never follows an ESC
      {"\x1b\x1b[Z", 7},  // a second ESC begins a sequence of its own
  });
  // "\x1b[AB" reaches the complete 'A' entry (next -1) and stops. "\x1b[1" ends on '1', already a
  // level toward "\x1b[1~", and is skipped. "\x7f" is one byte, and "\x1b\x1b[Z" holds a second
  // ESC.
  const EscapeTable::Step bracket = table.find(0, '[');
  ASSERT_TRUE(bracket.found);
  const EscapeTable::Step a = table.find(bracket.next, 'A');
  ASSERT_TRUE(a.found);
  EXPECT_EQ(1, a.key);
  EXPECT_EQ(-1, a.next);
  const EscapeTable::Step one = table.find(bracket.next, '1');
  ASSERT_TRUE(one.found);
  ASSERT_GE(one.next, 0);
  EXPECT_EQ(4, table.find(one.next, '~').key);
  EXPECT_EQ(EscapeTable::kMouseReport, table.find(bracket.next, 'M').key);
  EXPECT_FALSE(table.find(0, '\x7f').found);
  EXPECT_FALSE(table.find(0, '\x1b').found);
}

}  // namespace
}  // namespace mvex
