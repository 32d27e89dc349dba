/*
 * Measures how long mvexterm takes from launch until its banner is on screen, and its peak
 * resident memory once it is ready. measureStartUp calls startOnce once per configured run. Each
 * run launches a session in its own directory, waits for the banner text, waits for readiness,
 * samples the child process and stops it. Failed runs are noted and dropped, and the rest are
 * reported against upper targets.
 */
#include <errno.h>

#include "bench/measurements.h"

namespace mvex::bench {
namespace {

constexpr double kTargetMs = 20;
constexpr double kTargetPeakMiB = 4;
constexpr const char* kBannerEnd = "Press Esc to show options or quit";

// Returns 0 with both outputs filled, or an errno value; on failure the outputs keep what the
// caller passed in.
int startOnce(BenchContext& context, int run, double& bannerMs, double& peakMiB) {
  const std::string dir = makeRunDir(context, "startup-" + std::to_string(run));
  Session session;
  if (const int error = session.open(); error != 0) return error;
  // The clock starts before session.start, so launch time counts toward the banner time.
  const auto start = Clock::now();
  if (const int error = session.start(commandLine(context.mvexterm, session.linePath()), dir);
      error != 0) {
    return error;
  }
  if (!session.waitForScreen(kBannerEnd, start + std::chrono::seconds(10))) {
    session.stop(500);
    return ETIMEDOUT;
  }
  // The time ends at the screen read that showed the banner, not at the moment waitForScreen
  // returned.
  bannerMs = secondsBetween(start, session.lastScreenRead()) * 1000;
  // Peak memory once the port is open and a byte has been relayed.
  const bool ready = session.waitReady(Clock::now() + std::chrono::seconds(10));
  ProcessSample sample;
  // The sample is taken before stop, while the child still exists; readiness and sampling are
  // checked only after stop, so the child is stopped on every path from here.
  const int sampled = sampleProcess(session.child().pid(), sample);
  session.stop(2000);
  if (!ready) return ETIMEDOUT;
  if (sampled != 0) return sampled;
  // For example, 3072 KiB gives 3.0 MiB.
  peakMiB = static_cast<double>(sample.peakRssKiB) / 1024.0;
  return 0;
}

}  // namespace

void measureStartUp(BenchContext& context) {
  std::vector<double> bannerMs, peakMiB;
  for (int run = 0; run < context.runs; ++run) {
    double ms = 0;
    double mib = 0;
    if (const int error = startOnce(context, run, ms, mib); error != 0) {
      noteFailure(context, "start-up", "mvexterm", error);
      continue;
    }
    bannerMs.push_back(ms);
    peakMiB.push_back(mib);
  }
  // With no successful run, nothing is added to the report.
  if (bannerMs.empty()) return;
  setTarget(context.report.add("start-up", "mvexterm", "to banner ms", bannerMs), Bound::kBelow,
            kTargetMs);
  setTarget(context.report.add("start-up", "mvexterm", "peak RSS MiB", peakMiB), Bound::kBelow,
            kTargetPeakMiB);
}

}  // namespace mvex::bench
