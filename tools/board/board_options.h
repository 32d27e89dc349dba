#ifndef MVEX_TOOLS_BOARD_BOARD_OPTIONS_H_
#define MVEX_TOOLS_BOARD_BOARD_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <string>

#include "tools/board/board_loader.h"

namespace mvex {

/// The settings of one run of the simulated board, from its command line.
struct BoardOptions {
  std::string devicePath;                   ///< serve this device instead of a new pseudo-terminal
  std::string linkPath;                     ///< symbolic link to the line, removed at exit
  std::optional<std::size_t> fixedListing;  ///< dump answers with this many fixed bytes
  std::string logPath;                      ///< every received byte is logged here
  bool exitOnClose = false;                 ///< end when the other side closes the line
  std::size_t xoffEvery = 0;                ///< send XOFF after every this many bytes (0: never)
  std::size_t xoffMs = 100;                 ///< milliseconds from an XOFF to its XON
  std::size_t unpluggedMs = 500;            ///< how long an unplug (SIGUSR2) lasts
  bool quiet = false;                       ///< no greeting when the line is opened
  bool instant = false;    ///< take and answer every byte at once, with no loader time or line rate
  LoaderTiming timing;     ///< the loader's costs, queue and flow control (not for --instant)
  std::string memoryPath;  ///< the memory image is written here when the board ends
  std::optional<std::size_t> storeWrongAt;  ///< this address is stored with one bit changed
  bool help = false;                        ///< print the usage text and end
};

/// The usage text printed for --help and after a command-line error.
extern const char kBoardUsage[];

/// Reads the command line into `options`. Returns 0, or kBadCall with a one-line reason in
/// `error` for an unknown option, a missing or malformed value, or a positional argument;
/// `options` may then be partly filled.
[[nodiscard]] int parseBoardOptions(int argc, const char* const* argv, BoardOptions& options,
                                    std::string& error);

}  // namespace mvex

#endif  // MVEX_TOOLS_BOARD_BOARD_OPTIONS_H_
