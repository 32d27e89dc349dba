/*
 * Turns the terminal's bytes into keys and query answers as they arrive. add appends bytes to a
 * buffer read from head_ and records where each arrival ends in the whole stream, with its time.
 * decode then hands the unread front to decodeFront again and again, pushing keys into a bounded
 * ring queue, keeping the latest answer of each kind and consuming the bytes used. A front that
 * more bytes may complete waits until the time deadline reports, so the caller must call again by
 * then; expectAnswer before a query lengthens that wait for an answer's beginning.
 */
#include "console/key_reader.h"

#include <algorithm>
#include <utility>

namespace mvex {

void KeyQueue::push(KeyCode key) {
  slots_[write_] = key;
  write_ = (write_ + 1) % slots_.size();
  // When write_ catches up with read_, read_ moves on: the oldest key is dropped and the newest
  // kept.
  if (write_ == read_) read_ = (read_ + 1) % slots_.size();
}

std::optional<KeyCode> KeyQueue::peek() const {
  if (empty()) return std::nullopt;
  return slots_[read_];
}

std::optional<KeyCode> KeyQueue::pop() {
  if (empty()) return std::nullopt;
  const KeyCode key = slots_[read_];
  read_ = (read_ + 1) % slots_.size();
  return key;
}

KeyReader::KeyReader(std::function<std::vector<KeySequence>()> keySequences)
    : keySequences_(std::move(keySequences)) {}

void KeyReader::add(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  // A sequence whose time ran out before these bytes came is settled without them: an Esc
  // typed alone stays Esc whatever key follows it later.
  if (waiting_ && now >= decideAt_) decode(now);
  pending_.append(bytes);
  // The stream offset just past these bytes: with 10 bytes consumed and 5 unread in pending_, the
  // arrival ends at 15.
  const uint64_t received = consumed_ + (pending_.size() - head_);
  arrivals_.push_back({received, now});
  decode(now);
}

std::optional<KeyCode> KeyReader::next(TimePoint now) {
  decode(now);
  const std::optional<KeyCode> key = keys_.pop();
  if (key) decode(now);  // the room it leaves may take a key still undecoded
  return key;
}

std::optional<KeyCode> KeyReader::peek(TimePoint now) {
  decode(now);
  return keys_.peek();
}

std::optional<KeyReader::TimePoint> KeyReader::deadline() const {
  if (!waiting_) return std::nullopt;
  return decideAt_;
}

void KeyReader::expectAnswer(TimePoint until) {
  // With none outstanding, a stale deadline is replaced; otherwise the latest deadline of the
  // outstanding queries stands.
  answerUntil_ = outstanding_ > 0 ? std::max(answerUntil_, until) : until;
  ++outstanding_;
  // A front already waiting that may be an answer now waits at least until the answer's deadline.
  if (waiting_ && frontMayBeAnswer_) decideAt_ = std::max(decideAt_, until);
}

std::optional<QueryAnswer> KeyReader::takeAnswer(QueryKind kind) {
  std::optional<QueryAnswer>& kept = kind == QueryKind::kPosition ? position_ : size_;
  return std::exchange(kept, std::nullopt);
}

bool KeyReader::answerExpected(TimePoint now) {
  // Once the deadline passes, every outstanding query counts as unanswered at once.
  if (outstanding_ > 0 && now >= answerUntil_) outstanding_ = 0;
  return outstanding_ > 0;
}

const EscapeTable& KeyReader::tableFor(std::string_view front) {
  // Only an ESC followed by another byte needs the terminal's key strings.
  static const EscapeTable kNoKeys({});
  if (front.size() < 2 || front[0] != '\x1b') return kNoKeys;
  if (!table_) table_.emplace(keySequences_());
  return *table_;
}

KeyReader::TimePoint KeyReader::frontArrival() const {
  for (const Arrival& arrival : arrivals_) {
    // The first arrival whose end lies past consumed_ holds the first unread byte.
    if (arrival.end > consumed_) return arrival.at;
  }
  return arrivals_.empty() ? TimePoint{} : arrivals_.back().at;
}

void KeyReader::keepAnswer(const QueryAnswer& answer) {
  (answer.kind == QueryKind::kPosition ? position_ : size_) = answer;
  if (outstanding_ > 0) --outstanding_;
}

void KeyReader::consume(size_t count) {
  head_ += count;
  consumed_ += count;
  while (!arrivals_.empty() && arrivals_.front().end <= consumed_) arrivals_.pop_front();
  if (head_ == pending_.size()) {
    pending_.clear();
    head_ = 0;
  } else if (head_ > 4096 && head_ * 2 > pending_.size()) {
    pending_.erase(0, head_);
    head_ = 0;
  }
}

void KeyReader::decode(TimePoint now) {
  waiting_ = false;
  while (holdsBytes()) {
    if (keys_.full()) {
      takeAnswersBehindKeys(now);
      return;
    }
    const std::string_view front = std::string_view(pending_).substr(head_);
    const EscapeTable& table = tableFor(front);
    const bool expected = answerExpected(now);
    DecodeStep step = decodeFront(front, table, false, expected);
    if (step.kind == DecodeKind::kIncomplete) {
      // The wait counts from the front's first byte's arrival, so later bytes do not push the
      // decision back.
      TimePoint decideAt = frontArrival() + kSequenceWait;
      if (expected && step.mayBeAnswer) decideAt = std::max(decideAt, answerUntil_);
      if (now < decideAt) {
        waiting_ = true;
        frontMayBeAnswer_ = step.mayBeAnswer;
        decideAt_ = decideAt;
        return;
      }
      // Time ran out: decided as final, so a lone ESC becomes Esc and any other unfinished front
      // is dropped.
      step = decodeFront(front, table, true, expected);
    }
    if (step.kind == DecodeKind::kKey) keys_.push(step.key);
    if (step.kind == DecodeKind::kAnswer) keepAnswer(step.answer);
    consume(step.used);
  }
}

void KeyReader::takeAnswersBehindKeys(TimePoint now) {
  // An awaited answer may arrive behind more keys than the queue holds; the console must not
  // miss it. Every ESC begins a sequence of its own, so an answer can be told from here.
  if (!answerExpected(now)) return;
  size_t at = pending_.find('\x1b', head_);
  while (at != std::string::npos) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    const DecodeStep step = decodeFront(rest, tableFor(rest), false, true);
    if (step.kind != DecodeKind::kAnswer) {
      at = pending_.find('\x1b', at + 1);
      continue;
    }
    keepAnswer(step.answer);
    pending_.erase(at, step.used);
    const uint64_t removedAt = consumed_ + (at - head_);
    for (Arrival& arrival : arrivals_) {
      // Ends past the removal point move back by the bytes removed, but never before that point:
      // with removedAt 20 and 6 bytes removed, an end of 23 becomes 20 and an end of 30 becomes
      // 24.
      if (arrival.end > removedAt) arrival.end = std::max(removedAt, arrival.end - step.used);
    }
    // The search resumes at the same offset, where the bytes after the answer now begin.
    at = pending_.find('\x1b', at);
  }
}

}  // namespace mvex
