#include <errno.h>
#include <unistd.h>

#include "bench/measurements.h"
#include "bench/stats.h"

namespace mvex::bench {
namespace {

// How long the device stays away in run `run`: 400 ms to 1 s, long enough for any program to
// notice the hang-up, and different from run to run so that a program which looks for its line
// again on a timer is caught at different points of its cycle.
std::chrono::milliseconds awayTime(int run) {
  return std::chrono::milliseconds(400 + (run * 173) % 600);
}
// How long a program may take to reopen before the run counts as not reopened.
constexpr auto kReopenLimit = std::chrono::seconds(5);
constexpr double kTargetMs = 100;

enum class Outcome { kReopened, kNotReopened, kFailed };

// One program, one run: start it on a symbolic link to the line, pull the line, make a new one
// behind the same link, and time until the program has the new line open and configured.
Outcome reconnectOnce(BenchContext& context, const Program& program, int run, double& reopenMs) {
  const std::string dir = makeRunDir(context, "reconnect-" + std::to_string(run));
  const std::string link = dir + "/board";
  Session session;
  if (dir.empty() || session.open() != 0) return Outcome::kFailed;
  if (::symlink(session.linePath().c_str(), link.c_str()) != 0) return Outcome::kFailed;
  if (session.start(commandLine(program, link), dir) != 0) return Outcome::kFailed;
  if (!session.waitReady(Clock::now() + std::chrono::seconds(10))) {
    session.stop(500);
    return Outcome::kFailed;
  }
  // Unplugged: the line hangs up and its name goes away, as a USB adapter's does.
  session.unplugLine();
  (void)::unlink(link.c_str());  // the next symlink fails if it is still there
  session.pumpFor(awayTime(run));
  if (session.plugLine() != 0) return Outcome::kFailed;
  if (::symlink(session.linePath().c_str(), link.c_str()) != 0) return Outcome::kFailed;
  const auto back = Clock::now();
  // A new pseudo-terminal starts in canonical mode; every program here makes its line raw as soon
  // as it has opened it, which the benchmark sees from its side of the same terminal.
  const bool reopened = session.pumpUntil(
      back + kReopenLimit, [&] { return slaveIsRaw(session.line()) || session.child().poll(); }, 1);
  const auto end = Clock::now();
  if (!reopened || !slaveIsRaw(session.line())) {
    session.stop(500);
    return Outcome::kNotReopened;
  }
  reopenMs = secondsBetween(back, end) * 1000;
  // The line must also work again: a board byte reaches the screen (probed until one shows, as
  // the program may flush the line just after configuring it).
  const bool relays = session.waitReady(Clock::now() + std::chrono::seconds(2));
  session.stop(2000);
  return relays ? Outcome::kReopened : Outcome::kFailed;
}

// Runs `program` `context.runs` times; the value of each run, kNoValue when it did not reopen.
// Gives up after two first runs without a reopen: the program cannot reconnect at all.
std::vector<double> reconnectRuns(BenchContext& context, const Program& program) {
  std::vector<double> byRun(static_cast<size_t>(context.runs), kNoValue);
  int reopened = 0;
  int failed = 0;
  for (int run = 0; run < context.runs; ++run) {
    double ms = 0;
    switch (reconnectOnce(context, program, run, ms)) {
      case Outcome::kReopened:
        byRun[static_cast<size_t>(run)] = ms;
        ++reopened;
        break;
      case Outcome::kNotReopened:
        // Once it has reconnected, a run without a reopen counts as the whole wait.
        if (reopened > 0)
          byRun[static_cast<size_t>(run)] =
              std::chrono::duration<double, std::milli>(kReopenLimit).count();
        break;
      case Outcome::kFailed:
        ++failed;
        break;
    }
    if (reopened == 0 && run >= 1) break;
  }
  if (failed > 0) {
    context.report.note("reconnect: " + std::to_string(failed) + " run(s) of " + program.label +
                        " failed to start or did not relay after reopening");
  }
  return byRun;
}

}  // namespace

void measureReconnect(BenchContext& context) {
  std::vector<double> mvexterm = reconnectRuns(context, context.mvexterm);
  Figure& figure = context.report.addRuns("reconnect", "mvexterm", "reopen ms", mvexterm);
  setTarget(figure, Bound::kBelow, kTargetMs);
  if (!figure.available) {
    context.report.note("reconnect: mvexterm did not reopen a line that came back (not counted)");
  }
  for (const auto& peer : context.peers) {
    if (peer.kind == ProgramKind::kPicocom) {
      // picocom has no option to wait for a line that went away and open it again.
      context.report.addMissing("reconnect", peer.label, "reopen ms");
      continue;
    }
    context.report.addRuns("reconnect", peer.label, "reopen ms", reconnectRuns(context, peer));
  }
}

}  // namespace mvex::bench
