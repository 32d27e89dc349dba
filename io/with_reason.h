#ifndef MVEX_IO_WITH_REASON_H_
#define MVEX_IO_WITH_REASON_H_

#include <string>

#include "io/error_number.h"

namespace mvex {

/// What an operation that can fail for a reason worth telling the user hands back: how it
/// ended, and one line saying why it failed (empty when it did not).
template <typename Status>
struct [[nodiscard]] WithReason {
  Status status{};
  std::string reason;
};

/// The result of opening something (a serial device, a network line, a file): ErrorNumber::
/// kSuccess with the reason empty, or the error and why.
using OpenResult = WithReason<ErrorNumber>;

}  // namespace mvex

#endif  // MVEX_IO_WITH_REASON_H_
