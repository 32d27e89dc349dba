#ifndef MVEX_TESTS_HARNESS_LINE_TALKER_H_
#define MVEX_TESTS_HARNESS_LINE_TALKER_H_

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace mvex::harness {

/// A board that talks at a line's rate whatever the program does: a thread writes `payload` to
/// the board's end of a pseudo-terminal at `bytesPerSecond`, never waiting for room. What the
/// line refuses (its buffer full because the program does not read) is counted and skipped, as a
/// serial line without flow control loses it.
class LineTalker {
 public:
  /// Starts talking on `fd` (which must stay open until the talker is done).
  LineTalker(int fd, std::string payload, size_t bytesPerSecond);
  /// Waits for the talk to end.
  ~LineTalker();
  LineTalker(const LineTalker&) = delete;
  LineTalker& operator=(const LineTalker&) = delete;

  /// Waits until every byte of the payload was offered.
  void finish();
  /// Bytes the line refused.
  size_t refused() const { return refused_; }
  /// The payload's bytes the line took, in order (the payload without the refused pieces).
  const std::string& taken() const { return taken_; }

 private:
  void talk(int fd, size_t bytesPerSecond);

  std::string payload_;
  std::string taken_;
  std::atomic<size_t> refused_{0};
  std::thread thread_;
};

/// `count` numbered lines of a fixed width ("L000000 talking at the line's rate\n", ...), so
/// that their order can be checked wherever they are shown.
std::string numberedLines(size_t count);

/// The line numbers found in `text`, in order of appearance (each "L" and six digits).
std::vector<int> lineNumbers(const std::string& text);

}  // namespace mvex::harness

#endif  // MVEX_TESTS_HARNESS_LINE_TALKER_H_
