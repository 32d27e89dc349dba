/*
 * Measures how fast each side-by-side program relays a large stream of printable lines from the
 * board to the screen, with its CPU time per MiB and its peak memory. measureReceive builds the
 * payload once, calls receiveOnce for every program in every run with the order rotated, and
 * stores each result in a per-program, per-run table. It then turns each program's runs into
 * report figures and, when picocom took part, adds a run-by-run paired ratio of mvexterm's CPU per
 * MiB to picocom's.
 */
#include <errno.h>

#include <map>

#include "bench/measurements.h"
#include "bench/payloads.h"
#include "bench/stats.h"

namespace mvex::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetMiBPerSecond = 10;
// mvexterm's CPU time per MiB received over picocom's.
constexpr double kTargetCpuRatio = 1.5;

// Every field starts as kNoValue, so a run that fails or is skipped leaves no value in the
// figures.
struct ReceiveRun {
  double wallSeconds = kNoValue;
  double cpuSecondsPerMiB = kNoValue;
  double peakRssMiB = kNoValue;
};

// One program, one run: start, send the whole stream, wait for its end on the screen.
int receiveOnce(BenchContext& context, const Program& program, const std::string& payload, int run,
                ReceiveRun& result) {
  Ser2netServer relay;
  Session session;
  const std::string dir = makeRunDir(context, "receive-" + std::to_string(run));
  if (const int error = launchReady(context, session, relay, program, dir); error != 0) {
    return error;
  }
  ProcessSample before;
  ProcessSample after;
  // CPU is sampled only once the program is ready, so start-up cost is left out and only the
  // difference counts.
  if (const int error = sampleProcess(session.child().pid(), before); error != 0) return error;
  const auto start = Clock::now();
  session.sendToLine(payload);
  const bool shown = session.waitForScreen(kEndMarker, start + std::chrono::seconds(120));
  const auto end = Clock::now();
  // Sampled before stop, while the child is still running; the session is stopped before either
  // failure is returned, so no program outlives its run.
  const int sampled = sampleProcess(session.child().pid(), after);
  session.stop(2000);
  if (!shown) return ETIMEDOUT;
  if (sampled != 0) return sampled;
  const double mib = static_cast<double>(payload.size()) / kMiB;
  result.wallSeconds = secondsBetween(start, end);
  // Example: 3e8 ns of CPU over a 2 MiB payload gives 0.3 s / 2 = 0.15 s per MiB.
  result.cpuSecondsPerMiB = static_cast<double>(after.cpuNs - before.cpuNs) / 1e9 / mib;
  result.peakRssMiB = static_cast<double>(after.peakRssKiB) / 1024.0;
  return 0;
}

}  // namespace

void measureReceive(BenchContext& context) {
  const std::string payload = printableLines(context.receiveBytes);
  const double mib = static_cast<double>(payload.size()) / kMiB;
  const std::vector<Program> programs = sideBySide(context);
  // results[program][run]; a run that failed keeps kNoValue everywhere.
  std::vector<std::vector<ReceiveRun>> results(
      programs.size(), std::vector<ReceiveRun>(static_cast<size_t>(context.runs)));
  std::vector<bool> unsupported(programs.size(), false);
  for (int run = 0; run < context.runs; ++run) {
    for (size_t i = 0; i < programs.size(); ++i) {
      // Rotating the order spreads any drift of the machine over all programs.
      const size_t index = (i + static_cast<size_t>(run)) % programs.size();
      if (unsupported[index]) continue;
      ReceiveRun result;
      const int error = receiveOnce(context, programs[index], payload, run, result);
      // ENOTSUP marks the program as unable to open its port, and all its later runs are skipped.
      if (error == ENOTSUP) {
        unsupported[index] = true;
      } else if (error != 0) {
        noteFailure(context, "receive", programs[index].label, error);
      } else {
        results[index][static_cast<size_t>(run)] = result;
      }
    }
  }
  std::map<std::string, std::vector<double>> cpuByProgram;
  for (size_t i = 0; i < programs.size(); ++i) {
    const std::string& label = programs[i].label;
    std::vector<double> wall, throughput, cpu, rss;
    for (const auto& r : results[i]) {
      wall.push_back(r.wallSeconds);
      throughput.push_back(mib / r.wallSeconds);  // kNoValue stays kNoValue
      cpu.push_back(r.cpuSecondsPerMiB);
      rss.push_back(r.peakRssMiB);
    }
    // Stored even for unsupported programs, so the picocom check below depends only on picocom
    // being in the list.
    cpuByProgram[label] = cpu;
    if (unsupported[i]) {
      context.report.addMissing("receive", label, "throughput MiB/s");
      context.report.addMissing("receive", label, "CPU s/MiB");
      context.report.note("receive: " + label + " cannot open its port (not counted)");
      continue;
    }
    // A supported program with no successful run adds no figures; each of its failures has already
    // been noted.
    if (finiteValues(wall).empty()) continue;
    context.report.addRuns("receive", label, "wall s", wall);
    Figure& rate = context.report.addRuns("receive", label, "throughput MiB/s", throughput);
    if (label == "mvexterm") setTarget(rate, Bound::kAtLeast, kTargetMiBPerSecond);
    context.report.addRuns("receive", label, "CPU s/MiB", cpu);
    context.report.addRuns("receive", label, "peak RSS MiB", rss);
  }
  if (cpuByProgram.count("picocom") == 0) {
    context.report.note("receive: no CPU ratio to picocom (picocom missing)");
    return;
  }
  const double ratio = pairedRatio(cpuByProgram["mvexterm"], cpuByProgram["picocom"]);
  // Without a common run the ratio shows "n/a" and counts as a miss: both programs can do this.
  setTarget(context.report.addValue("receive", "mvexterm", "CPU/MiB ratio to picocom", ratio),
            Bound::kAtMost, kTargetCpuRatio);
}

}  // namespace mvex::bench
