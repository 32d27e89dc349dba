/*
 * Checks the two forms a key takes: only the single byte 0x1B counts as Esc, and special keys
 * become 0xFF plus a scan code while ordinary keys keep their byte.
 */
#include "console/key_types.h"

#include <gtest/gtest.h>

namespace mvex {
namespace {

// "\xff\x1b" is a special key with scan code 27, not Esc.
TEST(KeyTypesTest, EscIsTheOneByteEscAloneInBothForms) {
  const struct {
    KeyString key;
    bool esc;
  } kCases[] = {
      {"\x1b", true},   {keyString(kKeyEscape), true}, {"", false},     {"\x1b\x1b", false},
      {"\x1b[", false}, {"\xff\x1b", false},           {"e", false},    {keyString(kKeyF1), false},
      {"\x1a", false},  {keyString(kKeyEnter), false}, {"\xff", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.key));
    EXPECT_EQ(c.esc, isEscKey(c.key));
  }
}

// Key 255 stays the one byte 0xFF, apart from the two-byte special keys; Up is 256 + 0x48, giving
// 255 + 256 * 0x48.
TEST(KeyTypesTest, SpecialKeysAre0xFFAndScanCodeOrdinaryKeysTheirByte) {
  const struct {
    KeyCode key;
    KeyString string;
    int waitValue;
  } kCases[] = {
      {kKeyEscape, "\x1b", 27},
      {'a', "a", 97},
      {255, "\xff", 255},
      {kKeyUp, "\xff\x48", 255 + 256 * 0x48},
      {kKeyF1, "\xff\x3b", 255 + 256 * 0x3B},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.string, keyString(c.key));
    EXPECT_EQ(c.waitValue, waitKeyValue(c.key));
  }
}

}  // namespace
}  // namespace mvex
