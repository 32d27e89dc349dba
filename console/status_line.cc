/*
 * Builds, without writing them, the bytes that show and clear status-line text; shown_ and length_
 * carry over between calls, and cleared notes when the text is taken away.
 */
#include "console/status_line.h"

namespace mvex {

std::string StatusText::showBytes(const Termcap& termcap, std::string_view text) {
  if (!line_.usable()) return {};
  std::string shown;
  // Whether char is signed or not, any byte 0x80 and up fails one of the two tests and becomes
  // '?'.
  for (const char byte : text) shown.push_back(byte >= 0x20 && byte < 0x7F ? byte : '?');
  if (line_.width > 0 && shown.size() > static_cast<size_t>(line_.width)) {
    shown.resize(static_cast<size_t>(line_.width));
  }
  // A status row keeps what is not written over; a shorter text must blank the rest.
  const size_t length = shown.size();
  // For example, after a 9-byte text a 3-byte one gets 6 blanks, and length_ then holds 3, not 9.
  if (length < length_) shown.resize(length_, ' ');
  length_ = length;
  shown_ = true;
  return termcap.expanded(line_.to, 0, 0) + shown + termcap.padded(line_.from);
}

std::string StatusText::clearBytes(const Termcap& termcap) const {
  if (!line_.usable()) return {};
  if (!line_.disable.empty()) return termcap.padded(line_.disable);
  return termcap.expanded(line_.to, 0, 0) + termcap.padded(line_.from);
}

std::string StatusText::giveBackBytes(const Termcap& termcap) const {
  return shown_ ? clearBytes(termcap) : std::string();
}

void StatusText::cleared(bool written) {
  shown_ = false;
  if (written) length_ = 0;
}

}  // namespace mvex
