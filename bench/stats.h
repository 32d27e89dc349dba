#ifndef MVEX_BENCH_STATS_H_
#define MVEX_BENCH_STATS_H_

#include <limits>
#include <vector>

namespace mvex::bench {

/// The value of a run that gave none (it failed, or the program cannot do what was measured).
inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

/// The values of `values` that are not `kNoValue` (nor infinite), in their order.
std::vector<double> finiteValues(const std::vector<double>& values);

/// The median of `values` (mean of the two middle ones for an even count); 0 when empty.
double median(std::vector<double> values);

/// The `fraction` quantile (0 to 1) of `values` by the nearest-rank rule; 0 when empty.
double percentile(std::vector<double> values, double fraction);

/// The population standard deviation of `values`; 0 for fewer than two values.
double standardDeviation(const std::vector<double>& values);

/// The median over the runs of `mine[i] / theirs[i]`, taking only the runs where both have a
/// value and `theirs[i]` is not 0; `kNoValue` when no run qualifies.
double pairedRatio(const std::vector<double>& mine, const std::vector<double>& theirs);

/// The median over the runs of `mine[i] - theirs[i]`, taking only the runs where both have a
/// value; `kNoValue` when no run qualifies.
double pairedDifference(const std::vector<double>& mine, const std::vector<double>& theirs);

}  // namespace mvex::bench

#endif  // MVEX_BENCH_STATS_H_
