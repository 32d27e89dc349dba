/*
 * Tests readItem on a DataFile. Each case writes a file into a scratch folder, opens it, reads one
 * item and then checks both the item and every byte left after it, so where the reader stops
 * matters as much as what it returns. The cases cover leading blanks, quoted items, each kind of
 * line end, a NUL byte, bytes above 0x7F, and items at and beyond maxItemLength. Further tests
 * read successive items from one file and read from a file that was never opened.
 */
#include "io/item_input.h"

#include <gtest/gtest.h>

#include <string>

#include "io/scratch_dir.h"

namespace mvex {
namespace {

using std::string_literals::operator""s;

// What is left in `file` after the item, read byte by byte.
std::string restOf(DataFile& file) {
  std::string rest;
  char c = 0;
  int count = 0;
  while (file.readByte(c, count) == ErrorNumber::kSuccess && count == 1) rest += c;
  return rest;
}

// Printable form of bytes for failure messages.
std::string shown(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      // Non-printable bytes appear as their decimal value, for example NUL as "<0>" and 0xFF as
      // "<255>", so a mismatch in an invisible byte shows in the failure message.
      text += "<" + std::to_string(c) + ">";
    }
  }
  return text;
}

TEST(ReadItemTest, FirstItemDecidesHexFileOrSourceFile) {
  // An item exactly at the length cap; the cases that extend it expect the item to stop there and
  // the extra bytes to stay in the file, a closing quote included.
  const std::string longLine(maxItemLength, 'x');
  const struct {
    std::string contents;
    std::string item;
    std::string rest;
  } kCases[] = {
      {"", "", ""},
      {" \t  \t", "", ""},
      {"  \t0000: 12 34", "0000: 12 34", ""},
      {"0000: 12 34 \r\n0010: 56\r\n", "0000: 12 34 ", "0010: 56\r\n"},
      {"0000: 12\n0010: 56\n", "0000: 12", "0010: 56\n"},
      {"\"0000:\",next", "0000:", "next"},
      {"\"a, b\"  ,x", "a, b", "x"},
      {"\"a\"b", "a", "b"},
      {"\"a\" \r\nb", "a", "b"},
      {"\"a\"\rb", "a", "b"},
      {"\"a\rb", "a", "b"},
      {"\"abc", "abc", ""},
      {"\"\",x", "", "x"},
      {"ab\"c,d", "ab\"c", "d"},
      {"a b ,c", "a b ", "c"},
      {"\r\nsecond", "", "second"},
      {"\nsecond", "", "second"},
      {"\rsecond", "", "second"},
      {",second", "", "second"},
      {"text\r", "text", ""},
      {"abc\0def\nnext"s, "abc", "next"},
      {"\0abc"s, "", ""},
      {"\xFF\x80\x7F,", "\xFF\x80\x7F", ""},
      {longLine, longLine, ""},
      {longLine + "yz", longLine, "yz"},
      {longLine + " \t,z", longLine, "z"},
      {longLine + "  \r\nz", longLine, "z"},
      {longLine + "\rz", longLine, "z"},
      {"\"" + longLine + "\"z", longLine, "\"z"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    // Only the first 40 bytes are shown so the long-line cases keep the trace short; the byte
    // count tells those cases apart.
    SCOPED_TRACE(shown(c.contents.substr(0, 40)) + " (" + std::to_string(c.contents.size()) +
                 " bytes)");
    ASSERT_TRUE(writeWholeFile(dir.file("load"), c.contents));
    DataFile file;
    ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("load"), OpenMode::input));
    const std::string item = readItem(file);
    EXPECT_EQ(shown(c.item), shown(item));
    // atEnd must agree with whether bytes remain, so separators after the last item (the "\r" in
    // "text\r") have to be consumed by readItem itself.
    EXPECT_EQ(c.rest.empty(), file.atEnd());
    EXPECT_EQ(shown(c.rest), shown(restOf(file)));
  }
}

TEST(ReadItemTest, SuccessiveItemsFollowCommasAndLineEnds) {
  ScratchDir dir;
  ASSERT_TRUE(writeWholeFile(dir.file("items"), "a, \"b,c\" ,d\r\n\re"));
  DataFile file;
  ASSERT_EQ(ErrorNumber::kSuccess, file.openFile(dir.file("items"), OpenMode::input));
  // The "\r\n" ends d's line, the lone "\r" after it gives an empty item before "e", and a read at
  // the end of the file gives "".
  for (const std::string expected : {"a", "b,c", "d", "", "e", ""}) {
    EXPECT_EQ(expected, readItem(file));
  }
  EXPECT_TRUE(file.atEnd());
}

TEST(ReadItemTest, FileThatIsNotOpenGivesEmptyItem) {
  DataFile file;
  EXPECT_EQ("", readItem(file));
}

}  // namespace
}  // namespace mvex
