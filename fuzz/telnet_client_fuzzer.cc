// Fuzzes TelnetClient::receive: the input is the server's byte stream, cut into reads at the
// positions the first byte chooses. Whatever comes, the board's data is never longer than
// what arrived, holds a 0xFF only where the server sent a doubled one, and is the same for
// every way of cutting the stream; the answers are whole telnet commands, never more bytes
// than the commands that asked for them (plus the line settings, sent at most once), and, kept
// for a server that never reads them, they stay within the network line's bound: the first
// answer that does not fit is where the line is given up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "io/pending_bytes.h"
#include "serial/network_line.h"
#include "serial/telnet_client.h"

namespace mvex {
namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;
// The line settings (with every byte of the rate doubled) and the acceptance of
// COM-PORT-OPTION: the most an answer adds to what the server sent.
constexpr std::size_t kAnswerAllowance = 64;

// Answers are IAC verb option triples, or IAC SB ... IAC SE with 0xFF doubled inside.
bool wholeCommands(std::string_view answer) {
  std::size_t i = 0;
  while (i < answer.size()) {
    if (static_cast<uint8_t>(answer[i]) != kIac || i + 1 >= answer.size()) return false;
    const auto verb = static_cast<uint8_t>(answer[i + 1]);
    if (verb >= kWill && verb != kIac) {
      if (i + 2 >= answer.size()) return false;
      i += 3;
      continue;
    }
    if (verb != kSb) return false;
    i += 2;
    for (;;) {
      if (i + 1 >= answer.size()) return false;
      if (static_cast<uint8_t>(answer[i]) == kIac) {
        const auto next = static_cast<uint8_t>(answer[i + 1]);
        if (next == kSe) break;
        if (next != kIac) return false;
        i += 2;
      } else {
        ++i;
      }
    }
    i += 2;
  }
  return true;
}

std::size_t doubledIacs(std::string_view stream) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    if (static_cast<uint8_t>(stream[i]) == kIac && static_cast<uint8_t>(stream[i + 1]) == kIac) {
      ++count;
      ++i;
    }
  }
  return count;
}

}  // namespace
}  // namespace mvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace mvex;
  if (size == 0) return 0;
  const std::size_t step = bytes[0] % 16 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(bytes + 1), size - 1);

  TelnetClient whole(9600);
  const std::string opening = whole.start();
  std::string wholeData;
  const std::string wholeAnswer = whole.receive(stream, wholeData);

  TelnetClient pieces(9600);
  // The answers as the network line keeps them for a server that reads nothing.
  PendingBytes kept(NetworkLine::kMaxPending);
  bool lineGivenUp = !kept.add(pieces.start());
  std::string data;
  std::string answers;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    const std::string answer = pieces.receive(stream.substr(at, step), data);
    answers += answer;
    // Answers grow with the server's commands, never faster: bounded per byte received.
    MVEX_FUZZ_CHECK(answers.size() <= std::min(at + step, stream.size()) + kAnswerAllowance);
    if (!lineGivenUp && !kept.add(answer)) lineGivenUp = true;
    MVEX_FUZZ_CHECK(kept.size() <= NetworkLine::kMaxPending);
  }
  if (!lineGivenUp) MVEX_FUZZ_CHECK(kept.size() == opening.size() + answers.size());

  MVEX_FUZZ_CHECK(data == wholeData);
  MVEX_FUZZ_CHECK(answers == wholeAnswer);
  MVEX_FUZZ_CHECK(data.size() <= stream.size());
  std::size_t ffInData = 0;
  for (char c : data) ffInData += static_cast<uint8_t>(c) == kIac ? 1 : 0;
  MVEX_FUZZ_CHECK(ffInData <= doubledIacs(stream));
  MVEX_FUZZ_CHECK(wholeCommands(opening));
  MVEX_FUZZ_CHECK(wholeCommands(wholeAnswer));
  MVEX_FUZZ_CHECK(wholeAnswer.size() <= stream.size() + kAnswerAllowance);
  if (pieces.settingsRefused()) MVEX_FUZZ_CHECK(!pieces.settingsSent());
  return 0;
}
