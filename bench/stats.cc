/*
 * Summary statistics over per-run benchmark values, where a run without a value holds NaN. median
 * and percentile sort a copy of their input. pairedRatio and pairedDifference share pairedMedian.
 * It pairs runs by index, drops any pair holding a non-finite value or an unusable divisor, and
 * takes the median of what is left.
 */
#include "bench/stats.h"

#include <algorithm>
#include <cmath>

namespace mvex::bench {
namespace {

// The median of `combine(mine[i], theirs[i])` over the runs where `usable` holds for both.
template <typename Combine, typename Usable>
double pairedMedian(const std::vector<double>& mine, const std::vector<double>& theirs,
                    Combine combine, Usable usable) {
  std::vector<double> values;
  // Runs past the end of the shorter list have no partner and are ignored.
  const size_t count = std::min(mine.size(), theirs.size());
  for (size_t i = 0; i < count; ++i) {
    if (std::isfinite(mine[i]) && std::isfinite(theirs[i]) && usable(theirs[i])) {
      values.push_back(combine(mine[i], theirs[i]));
    }
  }
  // kNoValue is returned rather than median's 0, so a metric with no usable run stays
  // distinguishable from a true 0.
  return values.empty() ? kNoValue : median(std::move(values));
}

}  // namespace

std::vector<double> finiteValues(const std::vector<double>& values) {
  std::vector<double> result;
  for (double v : values) {
    if (std::isfinite(v)) result.push_back(v);
  }
  return result;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  // For example, {4, 1, 3, 2} sorts to 1, 2, 3, 4; middle is 2, giving (2 + 3) / 2 = 2.5.
  return (values[middle - 1] + values[middle]) / 2;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank: 0.95 of 100 values gives rank 95, so index 94, the 95th smallest. Fraction 0
  // gives rank 0, clamped to index 0; a fraction above 1 is clamped by the min below.
  const double rank = std::ceil(fraction * static_cast<double>(values.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

double standardDeviation(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / static_cast<double>(values.size());
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  // Dividing by n, not n - 1, gives the population deviation. For {2, 4, 4, 4, 5, 5, 7, 9}: mean
  // 5, squares 32, 32 / 8 = 4, root 2.
  return std::sqrt(squares / static_cast<double>(values.size()));
}

double pairedRatio(const std::vector<double>& mine, const std::vector<double>& theirs) {
  // A zero divisor is excluded, since a / 0 would be infinite or NaN.
  return pairedMedian(
      mine, theirs, [](double a, double b) { return a / b; }, [](double b) { return b != 0; });
}

double pairedDifference(const std::vector<double>& mine, const std::vector<double>& theirs) {
  return pairedMedian(
      mine, theirs, [](double a, double b) { return a - b; }, [](double) { return true; });
}

}  // namespace mvex::bench
