/*
 * Checks a load image read from "AAAA: BB ..." text against a board's listing fed to VerifyCheck
 * in pieces, and requires the same result line however the listing is cut. It also checks that
 * readLoadImage rejects text not in the load's form with a reason naming the line, that
 * unverifiableLine frames such a reason, and that the bytes read are keyed by address.
 */
#include "app/verify_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvex {
namespace {

// The board's listing as it sends it: "Y", CR LF, lines "AAAA: HH ..." with CR LF, the prompt.
const char kBoardListing[] =
    "Y\r\n"
    "0000: 4D 4F 52 56 45 58 20 73 61 79 73 20 68 65 6C 6C\r\n"
    "0010: 6F 21 0D 0A 00 C3 00 01 76 3E 48 D3 02 3E 49 D3\r\n"
    "0020: 02 C9 11 22 33 44 55 66 77 88 99 AA BB CC DD EE\r\n"
    "> ";

// A file that does not read fails the test with its reason, and the case then goes on with an
// empty LoadImage.
LoadImage imageOf(std::string_view fileText) {
  const LoadImageRead read = readLoadImage(fileText);
  EXPECT_TRUE(read.image) << read.reason;
  return read.image.value_or(LoadImage());
}

// The result of checking `file` against `listing` taken in the pieces cut at `cuts`.
VerifyResult verified(std::string_view file, std::string_view listing,
                      const std::vector<size_t>& cuts) {
  // Cuts must be ascending and no larger than the listing's size: with cuts {3, 10} the pieces are
  // [0,3), [3,10) and [10,end), and with no cuts the listing goes in once.
  VerifyCheck check(imageOf(file));
  size_t from = 0;
  for (const size_t cut : cuts) {
    // Equal neighbouring cuts give an empty piece, so take must accept empty input without
    // changing the outcome.
    check.take(listing.substr(from, cut - from));
    from = cut;
  }
  check.take(listing.substr(from));
  return check.finish();
}

TEST(VerifyCheckTest, ComparesOnlyTheBytesTheLoadSentWhereverTheListingWasSplit) {
  // Each case gives the file text, the board's listing, and the status and line expected from
  // finish.
  const struct {
    std::string name;
    std::string file;
    std::string listing;
    VerifyStatus status;
    std::string line;
  } kCases[] = {
      {"the board holds the file and other bytes", "0010: 6F 21 0D\r\n0020: 02 C9\r\nEND\r\n",
       kBoardListing, VerifyStatus::kVerified, "Verified 5 bytes at 0010-0021."},
      {"lines in either case, LF line ends", "0000: 4d 4f\n  001E:  49   d3  \nEND\n",
       kBoardListing, VerifyStatus::kVerified, "Verified 4 bytes at 0000-001F."},
      {"a later line replaces a byte", "0000: 00 4F\n0000: 4D\n", kBoardListing,
       VerifyStatus::kVerified, "Verified 2 bytes at 0000-0001."},
      {"one byte stored wrong", "0010: 6F 20 0D 0A\nEND\n", kBoardListing, VerifyStatus::kFailed,
       "Verify failed at 0011: the board holds 21, the file 20 (1 bytes differ)."},
      {"several bytes differ", "0000: 4D 00 52 00 45\n0020: 02 00\n", kBoardListing,
       VerifyStatus::kFailed,
       "Verify failed at 0001: the board holds 4F, the file 00 (3 bytes differ)."},
      {"bytes beyond the listing", "0020: 02 C9\n0030: 01 02\n", kBoardListing,
       VerifyStatus::kFailed,
       "Verify failed at 0030: the board's listing has no byte there, the file 01 (2 bytes "
       "differ)."},
      {"a listing line garbled on the way", "0010: 6F 21 0D 0A\n", "Y\r\n0010: 6F 2# 0D 0A\r\n> ",
       VerifyStatus::kFailed,
       "Verify failed at 0011: the board's listing has no byte there, the file 21 (3 bytes "
       "differ)."},
      {"a listing cut inside a byte", "0000: 4D 4F\n", "Y\r\n0000: 4D 4", VerifyStatus::kFailed,
       "Verify failed at 0001: the board's listing has no byte there, the file 4F (1 bytes "
       "differ)."},
      {"an empty listing", "0000: 4D\n", "Y\r\n> ", VerifyStatus::kFailed,
       "Verify failed at 0000: the board's listing has no byte there, the file 4D (1 bytes "
       "differ)."},
      {"the top of memory", "FFFE: 01 02\n",
       "Y\r\nFFF0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02\r\n", VerifyStatus::kVerified,
       "Verified 2 bytes at FFFE-FFFF."},
  };
  // Status is checked only on the whole listing; the split runs compare the line, which carries
  // the same verdict.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const VerifyResult whole = verified(c.file, c.listing, {});
    EXPECT_EQ(c.status, whole.status);
    EXPECT_EQ(c.line, whole.line);
    // Every first cut from 0 to the end is tried, and each second cut from there in steps of 7, so
    // bytes, line ends and the prompt are split at every position.
    for (size_t a = 0; a <= c.listing.size(); ++a) {
      for (size_t b = a; b <= c.listing.size(); b += 7) {
        const VerifyResult split = verified(c.file, c.listing, {a, b});
        EXPECT_EQ(c.line, split.line) << "cut at " << a << " and " << b;
      }
    }
  }
}

// Each malformed file yields no image, and a reason that names the first bad line or says no byte
// was read.
TEST(VerifyCheckTest, AFileNotInTheLoadsFormCannotBeVerifiedAndSaysWhichLine) {
  const struct {
    std::string file;
    std::string reason;
  } kCases[] = {
      {"0000: 41\nhello\n", "line 2 is not \"AAAA: BB BB ...\""},
      {"0000: 41\n\nEND\n", "line 2 is not \"AAAA: BB BB ...\""},
      {"0000:41\n", "line 1 is not \"AAAA: BB BB ...\""},
      {"000: 41\n", "line 1 is not \"AAAA: BB BB ...\""},
      {"0000: 4\n", "line 1 is not \"AAAA: BB BB ...\""},
      {"0000: 411\n", "line 1 is not \"AAAA: BB BB ...\""},
      {"0000: 4G\n", "line 1 is not \"AAAA: BB BB ...\""},
      {"MOV A,1\r\n", "line 1 is not \"AAAA: BB BB ...\""},
      {"0000: 41\nFFFF: 01 02\n", "line 2 runs past address FFFF"},
      {"END\n", "it holds no byte"},
      {"", "it holds no byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const LoadImageRead read = readLoadImage(c.file);
    EXPECT_FALSE(read.image);
    EXPECT_EQ(c.reason, read.reason);
  }
  // The reason is wrapped with the file's name and a closing full stop.
  EXPECT_EQ("prog.mvx cannot be verified: line 2 is not \"AAAA: BB BB ...\".",
            unverifiableLine("prog.mvx", "line 2 is not \"AAAA: BB BB ...\""));
}

TEST(VerifyCheckTest, ReadsTheBytesOfEveryLineByAddress) {
  // CR LF line ends, lower-case hex and a closing END line are accepted here.
  const LoadImageRead read = readLoadImage("0000: 41 42\r\n00FF: 0a\r\nEND\r\n");
  ASSERT_TRUE(read.image);
  const std::map<uint32_t, uint8_t> expected{{0, 0x41}, {1, 0x42}, {0xFF, 0x0A}};
  // Keys are addresses, so 00FF holds 0x0A and no byte lies between 0001 and 00FF.
  EXPECT_EQ(expected, read.image->bytes);
}

}  // namespace
}  // namespace mvex
