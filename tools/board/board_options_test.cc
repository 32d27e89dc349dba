/*
 * Checks parseBoardOptions through a helper that supplies the program name. With no arguments, the
 * fields keep their defaults. Each option lands in its own field. Each kind of bad argument is
 * refused with kBadCall and an exact one-line reason.
 */
#include "tools/board/board_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/board/board_status.h"

namespace mvex {
namespace {

int parse(std::vector<const char*> arguments, BoardOptions& options, std::string& error) {
  // parseBoardOptions skips index 0, so a program name is put in front. The vector is taken by
  // value so each call can do this to its own copy.
  arguments.insert(arguments.begin(), "mvexboard");
  return parseBoardOptions(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(BoardOptionsTest, NoArgumentsGiveANewPseudoTerminalThatGreets) {
  BoardOptions options;
  std::string error;
  ASSERT_EQ(kSuccess, parse({}, options, error));
  EXPECT_EQ("", options.devicePath);
  EXPECT_EQ("", options.linkPath);
  EXPECT_EQ("", options.logPath);
  EXPECT_FALSE(options.fixedListing.has_value());
  EXPECT_FALSE(options.exitOnClose);
  EXPECT_FALSE(options.quiet);
  EXPECT_EQ(0u, options.xoffEvery);
  EXPECT_EQ(500u, options.unpluggedMs);
}

// 65536 is the largest --listing value accepted; the refusal table shows 65537 failing.
TEST(BoardOptionsTest, ReadsEveryOption) {
  BoardOptions options;
  std::string error;
  ASSERT_EQ(kSuccess, parse({"--device", "/dev/pts/9", "--link", "/tmp/l", "--listing", "65536",
                             "--log", "/tmp/log", "--exit-on-close", "--xoff-every", "64",
                             "--xoff-ms", "250", "--unplugged-ms", "1500", "--quiet", "--help"},
                            options, error))
      << error;
  EXPECT_EQ("/dev/pts/9", options.devicePath);
  EXPECT_EQ("/tmp/l", options.linkPath);
  EXPECT_EQ(65536u, options.fixedListing.value_or(0));
  EXPECT_EQ("/tmp/log", options.logPath);
  EXPECT_TRUE(options.exitOnClose);
  EXPECT_EQ(64u, options.xoffEvery);
  EXPECT_EQ(250u, options.xoffMs);
  EXPECT_EQ(1500u, options.unpluggedMs);
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(options.help);
}

// "0a1F" mixes letter cases to show that readHexAddress takes both.
TEST(BoardOptionsTest, ReadsTheFaultsOneByteAtATime) {
  BoardOptions options;
  std::string error;
  ASSERT_EQ(kSuccess, parse({"--lose-byte", "100", "--double-echo", "7", "--warn-at", "9",
                             "--store-wrong", "0a1F"},
                            options, error))
      << error;
  EXPECT_EQ(100u, options.timing.loseByteAt);
  EXPECT_EQ(7u, options.timing.doubleEchoAt);
  EXPECT_EQ(9u, options.timing.warnAt);
  EXPECT_EQ(0x0A1Fu, options.storeWrongAt.value_or(0));
}

// Each reason is compared whole. The " 5" case expects two blanks: one from the message and one
// kept from the value. "0x10" fails differently per option: readCount stops at 'x', and
// readHexAddress finds a non-hex digit.
TEST(BoardOptionsTest, RefusesBadArgumentsWithAReason) {
  const struct {
    std::vector<const char*> arguments;
    std::string error;
  } kCases[] = {
      {{"--listing"}, "--listing needs a value"},
      {{"--log", ""}, "--log needs a value"},
      {{"--listing", "65537"}, "--listing: not a usable number: 65537"},
      {{"--listing", "-1"}, "--listing: not a usable number: -1"},
      {{"--listing", " 5"}, "--listing: not a usable number:  5"},
      {{"--xoff-every", "12k"}, "--xoff-every: not a usable number: 12k"},
      {{"--xoff-ms", "0x10"}, "--xoff-ms: not a usable number: 0x10"},
      {{"--unplugged-ms", "-5"}, "--unplugged-ms: not a usable number: -5"},
      {{"--xoff-ms", "99999999999999999999999"},
       "--xoff-ms: not a usable number: 99999999999999999999999"},
      {{"--lose-byte", "x"}, "--lose-byte: not a usable number: x"},
      {{"--store-wrong", "10000"}, "--store-wrong: not a hex address from 0000 to FFFF: 10000"},
      {{"--store-wrong", "0x10"}, "--store-wrong: not a hex address from 0000 to FFFF: 0x10"},
      {{"--frobnicate"}, "unknown argument: --frobnicate"},
      {{"/dev/pts/3"}, "unknown argument: /dev/pts/3"},
  };
  for (const auto& c : kCases) {
    // Labels any failed expectation in the loop with the reason that case expects, since the table
    // rows have no other name.
    SCOPED_TRACE(c.error);
    BoardOptions options;
    std::string error;
    EXPECT_EQ(kBadCall, parse(c.arguments, options, error));
    EXPECT_EQ(c.error, error);
  }
}

}  // namespace
}  // namespace mvex
