#ifndef MVEX_TOOLS_BOARD_BOARD_STATUS_H_
#define MVEX_TOOLS_BOARD_BOARD_STATUS_H_

namespace mvex {

/// Status results of the simulated board's own operations, numbered as the terminal's are.
enum BoardStatus : int {
  kSuccess = 0,
  kBadCall = 1,      ///< a bad option, a line that is not open
  kCannotOpen = 2,   ///< a device or file that cannot be opened
  kInputOutput = 3,  ///< a write that did not go through
};

}  // namespace mvex

#endif  // MVEX_TOOLS_BOARD_BOARD_STATUS_H_
