#ifndef MVEX_CONSOLE_TERMINAL_QUERY_H_
#define MVEX_CONSOLE_TERMINAL_QUERY_H_

#include <optional>

#include "console/query_answer.h"

namespace mvex {

/// Sends the query `kind` to the terminal and waits a bounded time for its answer; every
/// other byte that arrives meanwhile is kept as key input. Nothing when the console has no
/// terminal, the terminal hung up, the program was asked to end (before or during the wait: the
/// signal ends it), or the terminal did not answer: it is then not asked again until a late
/// answer arrives, which shows it answers, only slowly. A window change does not end the wait.
[[nodiscard]] std::optional<QueryAnswer> queryTerminal(QueryKind kind);

}  // namespace mvex

#endif  // MVEX_CONSOLE_TERMINAL_QUERY_H_
