/*
 * Table-driven tests of the statistics helpers. Each case carries its expected value, and
 * SCOPED_TRACE names the failing case.
 */
#include "bench/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace mvex::bench {
namespace {

TEST(StatsTest, MedianTakesTheMiddleOrTheMeanOfTheTwoMiddleValues) {
  const struct {
    std::vector<double> values;
    double median;
  } kCases[] = {
      {{}, 0}, {{4}, 4}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, 5, 1, 9, 7}, 5},
  };
  // Case {5, 5, 1, 9, 7} sorts to 1, 5, 5, 7, 9, so a duplicate can be the middle.
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_DOUBLE_EQ(c.median, median(c.values));
  }
}

TEST(StatsTest, PercentileUsesTheNearestRank) {
  std::vector<double> hundred;
  // The values are filled in descending order, so percentile passes only if it sorts its input.
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  const struct {
    std::vector<double> values;
    double fraction;
    double expected;
  } kCases[] = {
      {hundred, 0.95, 95}, {hundred, 0.5, 50}, {hundred, 1.0, 100},
      {hundred, 0.0, 1},   {{7, 3}, 0.95, 7},  {{}, 0.95, 0},
  };
  // With {7, 3} at 0.95, the rank is ceil(1.9) = 2, giving the larger value 7.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.values.size()) + " values at " + std::to_string(c.fraction));
    EXPECT_DOUBLE_EQ(c.expected, percentile(c.values, c.fraction));
  }
}

TEST(StatsTest, StandardDeviationOfThePopulation) {
  EXPECT_DOUBLE_EQ(2.0, standardDeviation({2, 4, 4, 4, 5, 5, 7, 9}));
  EXPECT_DOUBLE_EQ(0.0, standardDeviation({3}));
}

TEST(StatsTest, PairedRatioTakesOnlyRunsWhereBothProgramsGaveAValue) {
  // x marks a run without a value. In the cases, "my failed run left out" keeps 3/3 = 1 and 8/2 =
  // 4, whose even-count median is 2.5. The zero-divisor case gives the same pair.
  const double x = kNoValue;
  const struct {
    const char* what;
    std::vector<double> mine;
    std::vector<double> theirs;
    double expected;  // kNoValue: no ratio at all
  } kCases[] = {
      {"every run", {2, 3, 8}, {1, 3, 2}, 2},
      {"even count: mean of the middle two", {2, 3}, {1, 1}, 2.5},
      {"my failed run left out", {x, 3, 8}, {1, 3, 2}, 2.5},
      {"their failed run left out", {2, 3, 8}, {1, x, 2}, 3},
      {"their zero left out", {2, 3, 8}, {0, 3, 2}, 2.5},
      {"runs beyond the shorter list left out", {2, 3, 8}, {1}, 2},
      {"no common run", {x, 3}, {1, x}, x},
      {"nothing measured", {}, {}, x},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const double ratio = pairedRatio(c.mine, c.theirs);
    // NaN never compares equal, so expected NaN is checked with isnan.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(ratio)) << ratio;
    } else {
      EXPECT_DOUBLE_EQ(c.expected, ratio);
    }
  }
}

TEST(StatsTest, PairedDifferenceIsTheMedianOfTheDifferencesOfEachRun) {
  const double x = kNoValue;
  // Per run: 0.5, 7, 4 -> 4; the difference of the medians (9 - 2 = 7) is not asked for.
  EXPECT_DOUBLE_EQ(4, pairedDifference({1.5, 9, 14}, {1, 2, 10}));
  // The first pair is dropped, leaving 1 - 2 = -1.
  EXPECT_DOUBLE_EQ(-1, pairedDifference({x, 1}, {5, 2}));
  // The only pair is dropped, so the result is kNoValue, not 0.
  EXPECT_TRUE(std::isnan(pairedDifference({x}, {5})));
}

TEST(StatsTest, FiniteValuesDropsRunsWithoutAValue) {
  // The kept values stay in their original order.
  EXPECT_EQ((std::vector<double>{1, 3}), finiteValues({kNoValue, 1, kNoValue, 3}));
  EXPECT_TRUE(finiteValues({kNoValue}).empty());
}

}  // namespace
}  // namespace mvex::bench
