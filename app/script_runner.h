#ifndef MVEX_APP_SCRIPT_RUNNER_H_
#define MVEX_APP_SCRIPT_RUNNER_H_

#include <string>
#include <vector>

#include "app/channels.h"
#include "app/options.h"
#include "app/received_log.h"
#include "app/session.h"

namespace mvex {

/// How the actions of a scripted session ended.
struct ScriptResult {
  ExitStatus status = ExitStatus::kDone;  ///< of the action that failed; kDone when all were done
  bool stopped = false;  ///< the session was asked to stop (the terminal's stopRequested)
};

/// Runs `actions` one after the other on the open line and stops at the first that fails,
/// after saying why on the terminal: --send hands the text to the line, --expect waits until
/// `window` holds the text, --load and --dump wait for the board's "> " prompt and then do what
/// the menu's Load and Dump do with the named file. Each wait for a prompt or a text lasts at
/// most `timeoutSeconds`, and so does an upload or a dump that makes no progress (kNoLimitSeconds
/// and more: no limit). After --send and --load only a prompt received after their end counts.
/// The board's bytes are shown as they come, as in a terminal pass. `window` must be the
/// channels' watcher (or lead to it); it may be nullptr when no action is an --expect.
[[nodiscard]] ScriptResult runActions(Session& session, Channels& channels,
                                      const std::vector<ScriptAction>& actions,
                                      double timeoutSeconds, ExpectWindow* window);

/// An action as the command line gives it, for messages: "--expect 'OK\r\n'" with the bytes
/// written in the escapes --send and --expect read.
[[nodiscard]] std::string actionText(const ScriptAction& action);

}  // namespace mvex

#endif  // MVEX_APP_SCRIPT_RUNNER_H_
