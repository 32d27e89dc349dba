/*
 * Switches the user's terminal into raw mode and back: take checks that both standard streams are
 * terminals in the foreground, adds OPOST to standard output and makes the /dev/tty handle raw and
 * non-blocking, and giveBack undoes this in reverse order.
 */
#include "console/raw_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace mvex {

bool RawMode::take() {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid() || ::tcgetpgrp(STDOUT_FILENO) != ::getpgrp()) return false;
  termios out{};
  if (::tcgetattr(STDOUT_FILENO, &out) != 0) return false;
  // On a later take, the settings found at the first take are the base, so a change made in
  // between is overwritten, not saved.
  if (settingsFound_) out = savedStdout_;
  termios processed = out;
  processed.c_oflag |= OPOST;
  if (::tcsetattr(STDOUT_FILENO, TCSANOW, &processed) != 0) return false;
  termios keys{};
  // Standard output was already changed, so it is put back before failing.
  if (::tcgetattr(tty.get(), &keys) != 0) {
    (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &out);  // back to what was found
    return false;
  }
  if (settingsFound_) keys = savedTty_;
  termios raw = keys;
  raw.c_iflag = (raw.c_iflag | BRKINT) & ~(IGNBRK | IXON | IXOFF);
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(tty.get(), TCSANOW, &raw) != 0) {
    (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &out);
    return false;
  }
  // If F_GETFL fails, O_NONBLOCK is set alone and giveBack later restores O_RDWR.
  const int flags = ::fcntl(tty.get(), F_GETFL);
  (void)::fcntl(tty.get(), F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
  // State is recorded only once every setting is applied.
  savedStdout_ = out;
  savedTty_ = keys;
  settingsFound_ = true;
  savedTtyFlags_ = flags < 0 ? O_RDWR : flags;
  rawStdout_ = processed;
  rawTty_ = raw;
  tty_ = std::move(tty);
  taken_ = true;
  return true;
}

void RawMode::giveBack() {
  if (!taken_) return;
  // The handle's settings were read after OPOST was added to standard output's; applying
  // standard output's settings last leaves the terminal exactly as it was found.
  (void)::fcntl(tty_.get(), F_SETFL, savedTtyFlags_);
  (void)::tcsetattr(tty_.get(), TCSANOW, &savedTty_);
  (void)::tcsetattr(STDOUT_FILENO, TCSANOW, &savedStdout_);
  tty_.reset();
  taken_ = false;
}

GiveBack RawMode::handlerGiveBack(std::string_view bytes, std::string_view takeBack) const {
  return GiveBack{bytes,          savedStdout_, savedTty_,  tty_.get(),
                  savedTtyFlags_, takeBack,     rawStdout_, rawTty_};
}

}  // namespace mvex
