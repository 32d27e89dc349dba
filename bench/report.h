#ifndef MVEX_BENCH_REPORT_H_
#define MVEX_BENCH_REPORT_H_

#include <ostream>
#include <string>
#include <vector>

namespace mvex::bench {

/// Whether a figure meets its target.
enum class Verdict { kNone, kPass, kMiss };

/// How a figure must stand to its limit.
enum class Bound { kAtMost, kBelow, kAtLeast };

/// One figure of the table: the median of its runs, and its target when it has one.
struct Figure {
  std::string measurement;  // "receive", "idle", ...
  std::string program;      // "mvexterm", "picocom", "mvexterm d=5", "cat", ...
  std::string name;         // what is measured, e.g. "CPU s/MiB"
  double value = 0;
  std::string target;  // e.g. "<= 1"; empty when none
  Verdict verdict = Verdict::kNone;
  std::vector<double> runs;   // the values the figure is the median (or quantile) of
  std::vector<double> byRun;  // the figure of each run, kNoValue where a run gave none
  bool available = true;      // false: the program cannot do this yet; shown "n/a", never a miss
};

/// Collects figures; prints them as one table and writes them as one JSON document. Every figure
/// of a mvexterm row is also shown as a ratio to the same figure of each peer, taken run by run.
class Report {
 public:
  /// The programs mvexterm's figures are set against, one ratio column each (e.g. "picocom").
  void setPeers(std::vector<std::string> peers) { peers_ = std::move(peers); }

  /// Adds a figure without a target, the median of `runs`; returns it for further use.
  Figure& add(std::string measurement, std::string program, std::string name,
              std::vector<double> runs);
  /// Adds a figure of value `value` computed elsewhere from `runs`.
  Figure& addValue(std::string measurement, std::string program, std::string name, double value,
                   std::vector<double> runs = {});
  /// Adds a figure from the value of each run (`kNoValue` for a run without one): its value is
  /// the median of the runs that gave one. Without any such run the figure is "n/a".
  Figure& addRuns(std::string measurement, std::string program, std::string name,
                  std::vector<double> byRun);
  /// Adds a figure the program cannot produce yet: shown "n/a", never a miss.
  Figure& addMissing(std::string measurement, std::string program, std::string name);
  /// Adds a note shown under the table and stored in the JSON (a failure, a skipped program).
  void note(std::string text);

  /// The ratio of `figure` to the same figure (measurement and name) of program `peer`: the
  /// median over the runs both measured; `kNoValue` when there is none.
  double ratioTo(const Figure& figure, const std::string& peer) const;

  /// Prints the table, one line per figure, with a ratio column per peer and the PASS/MISS column.
  void printTable(std::ostream& out) const;
  /// Writes every figure with its runs and ratios to `path`. Returns 0 or an errno; the file may
  /// be partial.
  [[nodiscard]] int writeJson(const std::string& path) const;

  /// Number of figures that missed their target.
  int misses() const;

 private:
  std::vector<Figure> figures_;
  std::vector<std::string> notes_;
  std::vector<std::string> peers_;
};

/// Sets the target "value `bound` `limit`" on `figure`: its text (e.g. "<= 0.5") and its verdict.
/// A figure that is not available keeps the verdict kNone.
void setTarget(Figure& figure, Bound bound, double limit);

/// Sets the target "within `tolerance` (a fraction) of 1" on `figure`, e.g. "1 +- 3%".
void setTolerance(Figure& figure, double tolerance);

/// The text a value is shown with in the table: more decimals for small values, "n/a" for
/// `kNoValue`.
std::string shownValue(double value);

}  // namespace mvex::bench

#endif  // MVEX_BENCH_REPORT_H_
