#ifndef MVEX_APP_VERIFY_CHECK_H_
#define MVEX_APP_VERIFY_CHECK_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvex {

/// The bytes a Load sends, by address, as the lines of its file say them.
struct LoadImage {
  /// Address to byte; a byte a later line gives for the same address replaces the earlier one,
  /// as on the board.
  std::map<uint32_t, uint8_t> bytes;
};

/// What reading a Load's file for --verify gave: the image, or why there is none.
struct LoadImageRead {
  std::optional<LoadImage> image;  ///< none when the file is not in the form the check reads
  std::string reason;              ///< with no image: e.g. "line 3 is not \"AAAA: BB BB ...\""
};

/// Reads the text of the file a Load sent (the hex file, or the compiler's output) as the board
/// stores it: CR bytes are left out as the upload leaves them out, and every line is either
/// "AAAA: BB BB ..." (optional leading blanks, four hex digits, a colon, then two-digit hex bytes
/// each after at least one space, trailing spaces allowed, digits in either case) or "END". A
/// file with any other line, a line that runs past address FFFF, or no byte at all has no image.
[[nodiscard]] LoadImageRead readLoadImage(std::string_view fileText);

/// The line that says the file `fileName` cannot be verified: "NAME cannot be verified: REASON.".
[[nodiscard]] std::string unverifiableLine(std::string_view fileName, std::string_view reason);

/// How a verify ended.
enum class VerifyStatus {
  kVerified,  ///< the board's listing holds every byte the Load sent, as sent
  kFailed,    ///< some byte differs or is missing from the listing
};

/// The result of a verify: its status and the one line that says it.
struct VerifyResult {
  VerifyStatus status = VerifyStatus::kFailed;
  std::string line;
};

/// The comparison of a Load's bytes with the board's dump listing, without any I/O. The listing
/// goes in block by block as it is received, split anywhere: lines "AAAA: HH HH ..." ended by CR
/// LF (or either alone); any other line (the "Y" that asked for it, the prompt) and the rest of
/// a line that leaves that form are passed over. Only the addresses the Load wrote are compared.
///
/// Results: "Verified N bytes at AAAA-BBBB." (N the bytes sent, AAAA the lowest and BBBB the
/// highest address), or "Verify failed at AAAA: the board holds XX, the file XX (M bytes
/// differ)." at the lowest differing address, M counting every differing byte; an address the
/// listing does not hold counts as differing, and when it is the first one the line says "Verify
/// failed at AAAA: the board's listing has no byte there, the file XX (M bytes differ).".
class VerifyCheck {
 public:
  /// A check of `sent` against the listing still to come.
  explicit VerifyCheck(LoadImage sent);

  /// Takes the next received bytes of the listing.
  void take(std::string_view listing);

  /// The result of the comparison with the listing taken so far (a byte split by the end of
  /// what was taken is not listed).
  [[nodiscard]] VerifyResult finish() const;

 private:
  enum class State { kAddress, kColon, kSpace, kHigh, kLow, kSkip };
  void takeByte(char byte);
  void skipLine() { state_ = State::kSkip; }

  LoadImage sent_;
  std::vector<int16_t> listed_;  // by address: the listed byte, or -1
  State state_ = State::kAddress;
  int digits_ = 0;
  uint32_t address_ = 0;
  int high_ = 0;
};

}  // namespace mvex

#endif  // MVEX_APP_VERIFY_CHECK_H_
