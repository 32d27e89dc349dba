/*
 * Measures how closely mvexterm's paced hex upload keeps to its per-byte delay. uploadOnce writes
 * the file into the run directory and launches a ready session, optionally through a ser2net
 * relay. It opens the load prompt, types the file name and records the line until enough bytes
 * arrived. It then checks those bytes and derives the span, the ratio to the ideal time and gap
 * statistics. measureUpload runs every paced target and run on its own thread, reports each
 * target, then runs unpaced uploads one after another.
 */
#include <errno.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include "bench/measurements.h"
#include "bench/payloads.h"
#include "bench/stats.h"

namespace mvex::bench {
namespace {

struct UploadRun {
  int error = 0;
  double seconds = 0;       // first byte on the line to last byte on the line
  double ratioToIdeal = 0;  // seconds / ((passes - 1) x delay)
  double gapSpreadMs = 0;   // standard deviation of the gaps between bytes
  // Nearest-rank 95th percentile of the gaps between bytes, in milliseconds.
  double gapP95Ms = 0;
};

// What the board must receive: the file with CR dropped and LF sent as CR.
std::string expectedOnLine(const std::string& file) {
  std::string out;
  for (char c : file) {
    // For example, file "a\r\nb" must arrive as "a\rb".
    if (c == '\r') continue;
    out += c == '\n' ? '\r' : c;
  }
  return out;
}

// On any failure the result carries only the errno, with every timing field 0.
UploadRun uploadOnce(BenchContext& context, const std::string& dir, int delayMs,
                     const std::string& file, bool viaSer2net = false) {
  UploadRun result;
  {
    // The inner scope closes the stream before launch, so the whole file is on disk when it is
    // loaded.
    std::ofstream out(dir + "/upload.hex", std::ios::binary | std::ios::trunc);
    out << file;
    if (!out.flush()) return {EIO};
  }
  Program program = context.mvexterm;
  program.delayMs = delayMs;
  program.viaSer2net = viaSer2net;
  Ser2netServer relay;
  Session session;
  if (const int error = launchReady(context, session, relay, program, dir); error != 0) {
    return {error};
  }
  if (!openMenuChoice(session, 'l', "Hex or MVX file to load: ")) return {ETIMEDOUT};
  const std::string expected = expectedOnLine(file);
  // Recording starts and the line is cleared before the name is typed, so only bytes from this
  // point are compared with the expected text.
  session.recordLine(true);
  session.clearLine();
  if (const int error = session.type("upload.hex\r"); error != 0) return {error};
  // Each file byte takes one pass, a dropped CR included.
  const auto allowed =
      std::chrono::milliseconds(static_cast<int64_t>(file.size()) * std::max(delayMs, 1) * 2) +
      std::chrono::seconds(10);
  // For example, 1000 bytes at d=20 get 1000 × 20 × 2 ms + 10 s = 50 s. max(delayMs, 1) budgets 1
  // ms a byte for zero or negative delays.
  const bool done = session.pumpUntil(Clock::now() + allowed,
                                      [&] { return session.lineText().size() >= expected.size(); });
  session.stop(2000);
  if (!done) return {ETIMEDOUT};
  // The line holds enough bytes but the wrong ones, reported as EPROTO.
  if (session.lineText() != expected) return {EPROTO};
  const auto& bytes = session.lineBytes();
  result.seconds = secondsBetween(bytes.front().when, bytes.back().when);
  // The ideal counts file.size() - 1 gaps at the delay: 1001 bytes at d=20 give 20 s, so a 20.6 s
  // upload has ratio 1.03.
  const double ideal = static_cast<double>(file.size() - 1) * delayMs / 1000.0;
  // Unpaced delays have no ideal, so their ratio stays 0.
  result.ratioToIdeal = delayMs > 0 ? result.seconds / ideal : 0;
  std::vector<double> gaps;
  for (size_t i = 1; i < bytes.size(); ++i) {
    gaps.push_back(secondsBetween(bytes[i - 1].when, bytes[i].when) * 1000);
  }
  result.gapSpreadMs = standardDeviation(gaps);
  result.gapP95Ms = percentile(gaps, 0.95);
  return result;
}

struct PacingTarget {
  int delayMs;
  double tolerance;
  bool viaSer2net;
  const char* label;
};

}  // namespace

void measureUpload(BenchContext& context) {
  const std::string file = hexFile(context.uploadBytes);
  // Each target pairs a delay with the tolerance set on its time-to-ideal metric.
  std::vector<PacingTarget> targets = {{5, 0.10, false, "mvexterm d=5"},
                                       {20, 0.03, false, "mvexterm d=20"},
                                       {50, 0.03, false, "mvexterm d=50"}};
  if (!context.ser2netPath.empty()) targets.push_back({20, 0.03, true, "mvexterm ser2net d=20"});
  // Slots are allocated before any thread starts, so each thread writes only its own element and
  // no locking is needed.
  std::vector<std::vector<UploadRun>> results(std::size(targets),
                                              std::vector<UploadRun>(context.runs));
  // Paced uploads spend nearly all their time asleep, so all of them run side by side: the whole
  // set takes as long as the slowest upload instead of the sum of all.
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::size(targets); ++t) {
    for (int run = 0; run < context.runs; ++run) {
      const std::string dir =
          makeRunDir(context, "upload-" + std::to_string(t) + "-" + std::to_string(run));
      // dir, t, run and the target are captured by value because the loop moves on. context,
      // results and file are captured by reference and outlive the joins below.
      threads.emplace_back([&context, &results, &file, dir, t, run, target = targets[t]] {
        results[t][static_cast<size_t>(run)] =
            uploadOnce(context, dir, target.delayMs, file, target.viaSer2net);
      });
    }
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < std::size(targets); ++t) {
    const std::string label = targets[t].label;
    std::vector<double> ratio, spread, p95;
    bool unsupported = false;
    for (const auto& r : results[t]) {
      // A run that reports ENOTSUP is not counted as a failure.
      if (r.error == ENOTSUP) {
        unsupported = true;
        continue;
      }
      if (r.error != 0) {
        noteFailure(context, "upload", label, r.error);
        continue;
      }
      ratio.push_back(r.ratioToIdeal);
      spread.push_back(r.gapSpreadMs);
      p95.push_back(r.gapP95Ms);
    }
    // When some run was unsupported and none succeeded, the metric is recorded as missing with its
    // tolerance, and a note is added.
    if (unsupported && ratio.empty()) {
      setTolerance(context.report.addMissing("upload", label, "time / ideal"),
                   targets[t].tolerance);
      context.report.note("upload: " + label + " cannot open its port (not counted)");
      continue;
    }
    if (ratio.empty()) continue;
    setTolerance(context.report.add("upload", label, "time / ideal", ratio), targets[t].tolerance);
    context.report.add("upload", label, "gap std dev ms", spread);
    context.report.add("upload", label, "gap p95 ms", p95);
  }
  std::vector<double> rates;
  for (int run = 0; run < context.runs; ++run) {
    const std::string dir = makeRunDir(context, "upload-unpaced-" + std::to_string(run));
    // A delay of -5 runs unpaced. These runs are sequential because they do not sleep.
    const UploadRun r = uploadOnce(context, dir, -5, file);
    if (r.error != 0) {
      noteFailure(context, "upload", "mvexterm d=-5", r.error);
    } else if (r.seconds > 0) {
      // For example, 1001 bytes over 0.5 s gives 2000 bytes/s; the r.seconds > 0 check keeps a
      // zero span out of the division.
      rates.push_back(static_cast<double>(file.size() - 1) / r.seconds);
    }
  }
  if (!rates.empty()) context.report.add("upload", "mvexterm d=-5", "bytes/s unpaced", rates);
}

}  // namespace mvex::bench
