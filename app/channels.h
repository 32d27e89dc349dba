#ifndef MVEX_APP_CHANNELS_H_
#define MVEX_APP_CHANNELS_H_

#include <string_view>

#include "app/line_keeper.h"
#include "console/user_terminal.h"
#include "io/data_file.h"
#include "serial/line.h"

namespace mvex {

/// Sees every block of bytes taken from the line, before anything else is done with it.
class ReceivedWatcher {
 public:
  virtual ~ReceivedWatcher() = default;
  /// `block` was just read from the line (0 bytes included).
  virtual void received(std::string_view block) = 0;
};

/// Channel 1, the serial line to the board, and channel 2, the data file of one transfer; and
/// the user's terminal they are shown on.
struct Channels {
  Line& serial;
  DataFile& file;
  UserTerminal& terminal;
  /// Gets the line back when it is lost; none: a lost line stays lost.
  LineKeeper* keeper = nullptr;
  /// Sees every received block (the log of a session); none: nobody.
  ReceivedWatcher* watcher = nullptr;
};

}  // namespace mvex

#endif  // MVEX_APP_CHANNELS_H_
