#include <errno.h>

#include <cmath>

#include "bench/measurements.h"
#include "bench/stats.h"

namespace mvex::bench {
namespace {

// mvexterm at its default delay: a key or a board byte is passed on at once, not at the next pass.
constexpr double kTargetMedianMs = 0.5;
constexpr double kTargetP95Ms = 2;
// What a local ser2net may add to the median over the device.
constexpr double kTargetAddedMs = 1;

struct LatencySamples {
  std::vector<double> keyToLineMs;
  std::vector<double> lineToScreenMs;
};

// A pause of 0 to 22 ms before each sample, from a fixed sequence, so that samples fall evenly
// over a program's polling cycle (20 ms for mvexterm's default delay) instead of just after it.
std::chrono::milliseconds pauseFor(int sample) {
  return std::chrono::milliseconds((sample * 7) % 23);
}

int sampleOnce(Session& session, int sample, LatencySamples& out) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  session.pumpFor(pauseFor(sample));
  session.clearLine();
  const auto typed = Clock::now();
  if (const int error = session.type("k"); error != 0) return error;
  if (!session.pumpUntil(deadline, [&] { return !session.lineText().empty(); })) return ETIMEDOUT;
  out.keyToLineMs.push_back(secondsBetween(typed, Clock::now()) * 1000);

  session.pumpFor(pauseFor(sample + 3));
  session.markScreen();
  const auto sent = Clock::now();
  session.sendToLine("s");
  if (!session.waitForScreen("s", deadline)) return ETIMEDOUT;
  out.lineToScreenMs.push_back(secondsBetween(sent, Clock::now()) * 1000);
  return 0;
}

int latencyRun(BenchContext& context, const Program& program, int run, int samples,
               LatencySamples& out) {
  Ser2netServer relay;
  Session session;
  const std::string dir = makeRunDir(context, "latency-" + std::to_string(run));
  if (const int error = launchReady(context, session, relay, program, dir); error != 0) {
    return error;
  }
  int error = 0;
  for (int sample = 0; sample < samples && error == 0; ++sample) {
    error = sampleOnce(session, sample, out);
  }
  session.stop(2000);
  return error;
}

// The programs: mvexterm at its default delay first, the peers, mvexterm at delays 1 and 5, and
// mvexterm over ser2net when there is one.
std::vector<Program> latencyPrograms(const BenchContext& context) {
  std::vector<Program> programs = sideBySide(context);
  std::vector<Program> paced;
  for (int delay : {1, 5}) {
    Program program = context.mvexterm;
    program.delayMs = delay;
    program.label = "mvexterm d=" + std::to_string(delay);
    paced.push_back(program);
  }
  // Before the run over ser2net, which the summary takes as the last one.
  const auto at = programs.end() - (programs.back().viaSer2net ? 1 : 0);
  programs.insert(at, paced.begin(), paced.end());
  return programs;
}

struct Summary {
  std::vector<double> medians;  // per run, kNoValue where the run failed
  std::vector<double> p95s;
};

Summary summarise(const std::vector<LatencySamples>& runs,
                  std::vector<double> LatencySamples::*samples) {
  Summary s;
  for (const auto& run : runs) {
    const auto& values = run.*samples;
    s.medians.push_back(values.empty() ? kNoValue : median(values));
    s.p95s.push_back(values.empty() ? kNoValue : percentile(values, 0.95));
  }
  return s;
}

void addFigures(BenchContext& context, const Program& program,
                const std::vector<LatencySamples>& runs) {
  const struct {
    const char* name;
    std::vector<double> LatencySamples::*samples;
  } kDirections[] = {{"key->line", &LatencySamples::keyToLineMs},
                     {"line->screen", &LatencySamples::lineToScreenMs}};
  for (const auto& d : kDirections) {
    std::vector<double> all;
    for (const auto& run : runs)
      all.insert(all.end(), (run.*d.samples).begin(), (run.*d.samples).end());
    if (all.empty()) continue;
    const Summary s = summarise(runs, d.samples);
    const std::string name = d.name;
    Figure& mid =
        context.report.addValue("latency", program.label, name + " median ms", median(all), all);
    mid.byRun = s.medians;
    Figure& high =
        context.report.addValue("latency", program.label, name + " p95 ms", percentile(all, 0.95));
    high.byRun = s.p95s;
    if (program.label == "mvexterm") {
      setTarget(mid, Bound::kAtMost, kTargetMedianMs);
      setTarget(high, Bound::kAtMost, kTargetP95Ms);
    }
  }
}

// The median over the runs of what ser2net added to mvexterm's median in the same run.
void addSer2netCost(BenchContext& context, const std::vector<LatencySamples>& device,
                    const std::vector<LatencySamples>& network, bool unsupported) {
  for (const auto& [name, samples] : {std::pair{"key->line", &LatencySamples::keyToLineMs},
                                      std::pair{"line->screen", &LatencySamples::lineToScreenMs}}) {
    const std::string figureName = std::string(name) + " median added ms";
    if (unsupported) {
      setTarget(context.report.addMissing("latency", "mvexterm ser2net", figureName),
                Bound::kAtMost, kTargetAddedMs);
      continue;
    }
    const double added =
        pairedDifference(summarise(network, samples).medians, summarise(device, samples).medians);
    Figure& figure = std::isfinite(added)
                         ? context.report.addValue("latency", "mvexterm ser2net", figureName, added)
                         : context.report.addMissing("latency", "mvexterm ser2net", figureName);
    setTarget(figure, Bound::kAtMost, kTargetAddedMs);
  }
}

}  // namespace

void measureLatency(BenchContext& context) {
  const std::vector<Program> programs = latencyPrograms(context);
  std::vector<std::vector<LatencySamples>> results(
      programs.size(), std::vector<LatencySamples>(static_cast<size_t>(context.runs)));
  std::vector<bool> unsupported(programs.size(), false);
  const int perRun = (context.latencySamples + context.runs - 1) / context.runs;
  for (int run = 0; run < context.runs; ++run) {
    for (size_t i = 0; i < programs.size(); ++i) {
      const size_t index = (i + static_cast<size_t>(run)) % programs.size();
      if (unsupported[index]) continue;
      LatencySamples& out = results[index][static_cast<size_t>(run)];
      const int error = latencyRun(context, programs[index], run, perRun, out);
      if (error == ENOTSUP) {
        unsupported[index] = true;
      } else if (error != 0) {
        noteFailure(context, "latency", programs[index].label, error);
        out = {};  // a run that failed midway gives no figures
      }
    }
  }
  for (size_t i = 0; i < programs.size(); ++i) addFigures(context, programs[i], results[i]);
  if (programs.back().viaSer2net) {
    addSer2netCost(context, results.front(), results.back(), unsupported.back());
    if (unsupported.back()) {
      context.report.note("latency: mvexterm cannot open rfc2217:// ports yet (not counted)");
    }
  }
}

}  // namespace mvex::bench
