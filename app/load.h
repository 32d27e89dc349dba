#ifndef MVEX_APP_LOAD_H_
#define MVEX_APP_LOAD_H_

#include <string>

#include "app/channels.h"
#include "app/session.h"

namespace mvex {

/// The shell command line that compiles `fileName` into `tempFileName`: the compiler command as
/// typed (it may carry options), then both file names quoted so the shell takes them literally.
std::string compileCommandLine(const AppState& app, const std::string& fileName);

/// Load, chosen in the full menu, once its question ("Hex or MVX file to load: ") was answered
/// with `answer`: the name trimmed, then startLoad; no name typed: "> ".
void loadFile(Session& session, Channels& channels, const std::string& answer);

/// Load of the file `fileName`, as answered in the menu's question or given by a
/// script: opens channel 2 for the upload, either on a hex file as it is (its first item begins
/// with "0000:") or on the compiler's output for a source file. `upload.running()` tells whether
/// the upload began; every path that starts no upload ends with a message (if any) and "> ".
void startLoad(Session& session, Channels& channels, const std::string& fileName);

}  // namespace mvex

#endif  // MVEX_APP_LOAD_H_
