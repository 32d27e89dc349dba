/*
 * Holds board bytes and own lines in one deque, in the order they came. take hands everything over
 * and resets both counts. trim is skipped when every byte must be kept; otherwise it drops the
 * oldest board bytes beyond the limit.
 */
#include "app/held_output.h"

#include <utility>

namespace mvex {

void HeldOutput::addReceived(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!pieces_.empty() && !pieces_.back().ownLine) {
    pieces_.back().text.append(bytes);
  } else {
    pieces_.push_back({false, std::string(bytes)});
  }
  receivedBytes_ += bytes.size();
  if (!keepsEveryByte_) trim();
}

void HeldOutput::addLine(std::string_view line) { pieces_.push_back({true, std::string(line)}); }

void HeldOutput::trim() {
  for (auto it = pieces_.begin(); receivedBytes_ > limit_ && it != pieces_.end();) {
    if (it->ownLine) {
      ++it;
      continue;
    }
    // Cuts the surplus or the whole piece, whichever is smaller: with limit 4 and "01234" held, 1
    // byte goes and "1234" stays.
    const size_t cut = std::min(it->text.size(), receivedBytes_ - limit_);
    it->text.erase(0, cut);
    receivedBytes_ -= cut;
    dropped_ += static_cast<int64_t>(cut);
    it = it->text.empty() ? pieces_.erase(it) : std::next(it);
  }
}

std::deque<HeldOutput::Piece> HeldOutput::take() {
  receivedBytes_ = 0;
  dropped_ = 0;
  return std::exchange(pieces_, {});
}

std::string HeldOutput::droppedLine(int64_t count, bool logged) {
  return "[" + std::to_string(count) + " bytes not shown while waiting" +
         (logged ? "; the log has them]" : "]");
}

}  // namespace mvex
