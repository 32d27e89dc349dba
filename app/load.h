#ifndef MVEX_APP_LOAD_H_
#define MVEX_APP_LOAD_H_

#include <string>

#include "app/app_state.h"

namespace mvex {

/// The shell command line that compiles `fileName` into `tempFileName`: the compiler command as
/// typed (it may carry options), then both file names quoted so the shell takes them literally.
std::string compileCommandLine(const AppState& app);

/// Load, chosen in the full menu: asks for a file name and opens channel 2 for the upload, either
/// on a hex file (its first item begins with "0000:") or on the compiler's output for a source
/// file. Every path that starts no upload ends with a message (if any) and "> ".
void loadFile(AppState& app, Channels& channels);

/// Load of the file named in `fileName`, as chosen in the menu or given by a script: opens
/// channel 2 on a hex file as it is, or compiles a source file first. `uploading` tells whether
/// the upload began; a failure ends with its message and "> ".
void startLoad(AppState& app, Channels& channels);

/// One pass of a running upload: closes the file at its end, or sends its next byte, with CR
/// dropped and LF sent as CR. A byte the line did not take goes out again in the next pass.
void uploadStep(AppState& app, Channels& channels);

/// After an upload step: when the next one is due. Steps follow each other by `delayMs`
/// (measured from when each was due, so the pace does not drift); below -1 at once; -1 at the
/// next key while keys can arrive (at once otherwise). Nothing once the upload ended.
void scheduleNextUpload(AppState& app, bool keysCanArrive);

/// Esc during an upload: says so, closes the file and sends three CR bytes.
void cancelUpload(AppState& app, Channels& channels);

}  // namespace mvex

#endif  // MVEX_APP_LOAD_H_
