#ifndef MVEX_CONSOLE_KEY_READER_H_
#define MVEX_CONSOLE_KEY_READER_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/query_answer.h"

namespace mvex {

/// Holds up to 255 keys in arrival order; appending to a full queue drops the oldest key.
class KeyQueue {
 public:
  /// Appends `key`; when 255 keys are held the oldest is dropped first.
  void push(KeyCode key);
  /// The oldest key, or nothing when empty; the key stays queued.
  [[nodiscard]] std::optional<KeyCode> peek() const;
  /// Removes and returns the oldest key, or nothing when empty.
  std::optional<KeyCode> pop();
  /// True when no key is held.
  [[nodiscard]] bool empty() const { return read_ == write_; }
  /// True when the next push would drop the oldest key.
  [[nodiscard]] bool full() const { return (write_ + 1) % slots_.size() == read_; }

 private:
  std::array<KeyCode, 256> slots_{};
  unsigned read_ = 0;
  unsigned write_ = 0;
};

/// Turns the bytes the terminal sends into keys and query answers, given the time each batch
/// arrived. It never reads nor waits itself: its owner hands it the bytes as they come, asks
/// it for keys, and wakes it at `deadline()` to settle a sequence whose rest did not come.
/// Keys stay in order; when 255 keys wait untaken, further bytes stay undecoded rather than
/// push typed keys out.
class KeyReader {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  /// How long the rest of a sequence may take, counted from its first byte's arrival.
  static constexpr std::chrono::milliseconds kSequenceWait{25};

  /// A reader whose escape table is built from `keySequences()` the first time an ESC is
  /// followed by another byte.
  explicit KeyReader(std::function<std::vector<KeySequence>()> keySequences);

  /// Takes `bytes` that arrived at `now` and decodes what can be decided.
  void add(std::string_view bytes, TimePoint now);

  /// Removes and returns the oldest key, settling first a sequence whose wait ended by `now`;
  /// nothing when no key is ready.
  std::optional<KeyCode> next(TimePoint now);

  /// Like `next`, but the key stays for the next call.
  [[nodiscard]] std::optional<KeyCode> peek(TimePoint now);

  /// When the caller must call `next` again to settle an incomplete sequence; nothing when no
  /// sequence waits (no bytes pending, or 255 keys waiting to be taken).
  [[nodiscard]] std::optional<TimePoint> deadline() const;

  /// Tells the reader that a query is outstanding until `until`: meanwhile an answer wins
  /// over a key that sends the same bytes, and a lone ESC or the beginning of an answer waits
  /// for its rest until `until` instead of `kSequenceWait`. Call it when the query is sent.
  void expectAnswer(TimePoint until);

  /// Removes and returns the newest answer of `kind` received so far, nothing if none came.
  /// Call it before sending a query to forget an answer that came too late for an earlier one.
  std::optional<QueryAnswer> takeAnswer(QueryKind kind);

  /// True while an answer received is kept, not yet taken.
  [[nodiscard]] bool holdsAnswer() const { return position_.has_value() || size_.has_value(); }

  /// True while bytes wait to be decided or decoded.
  [[nodiscard]] bool holdsBytes() const { return head_ < pending_.size(); }

 private:
  struct Arrival {
    uint64_t end;  ///< count of bytes received up to the end of this batch
    TimePoint at;
  };

  void decode(TimePoint now);
  bool answerExpected(TimePoint now);
  const EscapeTable& tableFor(std::string_view front);
  TimePoint frontArrival() const;
  void keepAnswer(const QueryAnswer& answer);
  void consume(size_t count);
  void takeAnswersBehindKeys(TimePoint now);

  std::function<std::vector<KeySequence>()> keySequences_;
  std::optional<EscapeTable> table_;
  KeyQueue keys_;
  std::string pending_;
  size_t head_ = 0;        ///< first undecoded byte of `pending_`
  uint64_t consumed_ = 0;  ///< bytes decoded since the start
  std::deque<Arrival> arrivals_;
  std::optional<QueryAnswer> position_;
  std::optional<QueryAnswer> size_;
  int outstanding_ = 0;  ///< answers expected
  TimePoint answerUntil_{};
  bool waiting_ = false;  ///< the front is an incomplete sequence
  bool frontMayBeAnswer_ = false;
  TimePoint decideAt_{};
};

}  // namespace mvex

#endif  // MVEX_CONSOLE_KEY_READER_H_
