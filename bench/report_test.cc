/*
 * Tests Report through its public interface: target text and verdicts for each Bound, the
 * tolerance band around one, figures without any run shown as "n/a", medians over the runs that
 * gave a value, run-by-run ratios to peers in the printed table, and the JSON output. Table checks
 * split the printed text into whitespace-separated words and compare a whole row, so column widths
 * do not matter but the order of the cells does. Each test builds its own Report.
 */
#include "bench/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/stats.h"

namespace mvex::bench {
namespace {

// A short name so that run vectors read as {3, x, 1, 2}; each x marks a run that gave no value.
constexpr double x = kNoValue;

// The words of the table line whose first words are `measurement` and `program`.
std::vector<std::string> rowWords(const std::string& table, const std::string& measurement,
                                  const std::string& program, const std::string& name) {
  // Returns the first line whose leading words match, or an empty vector, which fails the caller's
  // EXPECT_EQ and prints the whole table.
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> result{std::istream_iterator<std::string>(words), {}};
    // The wanted text is split into words the same way, so a name with a space such as "reopen ms"
    // is matched as two words.
    std::istringstream wanted(measurement + " " + program + " " + name);
    std::vector<std::string> prefix{std::istream_iterator<std::string>(wanted), {}};
    if (result.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), result.begin())) {
      return result;
    }
  }
  return {};
}

TEST(ReportTest, TargetTextAndVerdictFollowTheBound) {
  const struct {
    Bound bound;
    double limit;
    double value;
    const char* text;
    Verdict verdict;
  } kCases[] = {
      {Bound::kAtMost, 0.5, 0.5, "<= 0.5", Verdict::kPass},
      {Bound::kAtMost, 0.5, 0.5001, "<= 0.5", Verdict::kMiss},
      {Bound::kBelow, 0.05, 0.0499, "< 0.05", Verdict::kPass},
      {Bound::kBelow, 0.05, 0.05, "< 0.05", Verdict::kMiss},
      {Bound::kAtLeast, 10, 10, ">= 10", Verdict::kPass},
      {Bound::kAtLeast, 0.8, 0.79, ">= 0.8", Verdict::kMiss},
      {Bound::kAtMost, 1.5, 1.2, "<= 1.5", Verdict::kPass},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.value));
    Report report;
    Figure& figure = report.addValue("m", "mvexterm", "f", c.value);
    setTarget(figure, c.bound, c.limit);
    EXPECT_EQ(c.text, figure.target);
    EXPECT_EQ(c.verdict, figure.verdict);
    EXPECT_EQ(c.verdict == Verdict::kMiss ? 1 : 0, report.misses());
  }
}

// A tolerance of 0.03 gives the band 0.97 to 1.03: 1.029 and 0.971 pass, 1.031 and 0.96 miss. The
// figure is built by hand, outside any Report.
TEST(ReportTest, ToleranceIsAroundOne) {
  const struct {
    double value;
    Verdict verdict;
  } kCases[] = {{1.0, Verdict::kPass},
                {1.029, Verdict::kPass},
                {0.971, Verdict::kPass},
                {1.031, Verdict::kMiss},
                {0.96, Verdict::kMiss}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    Figure figure;
    figure.value = c.value;
    setTolerance(figure, 0.03);
    EXPECT_EQ("1 +- 3%", figure.target);
    EXPECT_EQ(c.verdict, figure.verdict);
  }
}

TEST(ReportTest, FigureWithoutAnyRunIsNotAvailableAndNeverAMiss) {
  Report report;
  // Both runs are x, so addRuns makes the figure unavailable; setTarget still writes "< 100" but
  // leaves the verdict kNone, which keeps misses() at 0.
  setTarget(report.addRuns("reconnect", "mvexterm", "reopen ms", {x, x}), Bound::kBelow, 100);
  setTarget(report.addMissing("latency", "mvexterm ser2net", "key->line median added ms"),
            Bound::kAtMost, 1);
  EXPECT_EQ(0, report.misses());
  std::ostringstream table;
  report.printTable(table);
  EXPECT_EQ(
      (std::vector<std::string>{"reconnect", "mvexterm", "reopen", "ms", "n/a", "<", "100", "n/a"}),
      rowWords(table.str(), "reconnect", "mvexterm", "reopen ms"))
      << table.str();
}

TEST(ReportTest, FigureFromRunsIsTheMedianOfTheRunsThatGaveAValue) {
  Report report;
  // The x run is dropped: runs keeps 3, 1, 2 in their order and their median 2 becomes the value,
  // while byRun keeps all four slots.
  Figure& figure = report.addRuns("receive", "tio", "CPU s/MiB", {3, x, 1, 2});
  EXPECT_TRUE(figure.available);
  EXPECT_DOUBLE_EQ(2, figure.value);
  EXPECT_EQ((std::vector<double>{3, 1, 2}), figure.runs);
  EXPECT_EQ(4u, figure.byRun.size());
}

TEST(ReportTest, MvextermRowsShowTheirRatioToEachPeerFromTheSameRuns) {
  Report report;
  report.setPeers({"picocom", "tio"});
  // Runs 0 and 2 have both programs: 2 / 1 and 6 / 3, so the ratio is 2, not 4 / 3 of the medians.
  setTarget(report.addRuns("receive", "mvexterm", "CPU s/MiB", {2, x, 6}), Bound::kAtMost, 1.5);
  report.addRuns("receive", "picocom", "CPU s/MiB", {1, 5, 3});
  report.addRuns("receive", "tio", "wall s", {1, 1, 1});  // another figure: no ratio
  report.addRuns("latency", "mvexterm d=5", "key->line median ms", {1, 1});
  report.addRuns("latency", "tio", "key->line median ms", {4, 2});
  std::ostringstream table;
  report.printTable(table);
  const std::string text = table.str();
  // The value 4.000 is the median of 2 and 6; 2.000 is the picocom ratio; tio adds no word because
  // it has no "CPU s/MiB" figure; the limit 1.5 is checked against the value 4, hence MISS.
  EXPECT_EQ((std::vector<std::string>{"receive", "mvexterm", "CPU", "s/MiB", "4.000", "2.000",
                                      "<=", "1.5", "MISS"}),
            rowWords(text, "receive", "mvexterm", "CPU s/MiB"))
      << text;
  // A peer row has no ratio cells and, without a target, ends after its value, the median 3 of 1,
  // 5 and 3.
  EXPECT_EQ((std::vector<std::string>{"receive", "picocom", "CPU", "s/MiB", "3.000"}),
            rowWords(text, "receive", "picocom", "CPU s/MiB"))
      << text;
  // A program named "mvexterm d=5" still gets ratios: against tio the runs give 1/4 and 2/4...
  // that is 1/4 and 1/2, median 0.375, printed 0.3750, while picocom has no latency figure and
  // adds no word.
  EXPECT_EQ((std::vector<std::string>{"latency", "mvexterm", "d=5", "key->line", "median", "ms",
                                      "1.000", "0.3750"}),
            rowWords(text, "latency", "mvexterm d=5", "key->line median ms"))
      << text;
  // Each ratio column's heading names its peer after a slash.
  EXPECT_NE(std::string::npos, text.find("/picocom")) << text;
  EXPECT_NE(std::string::npos, text.find("/tio")) << text;
}

TEST(ReportTest, JsonHoldsRatiosRunsAndNullForMissingValues) {
  Report report;
  report.setPeers({"picocom"});
  report.addRuns("idle", "mvexterm", "wake-ups/s", {1, x});
  report.addRuns("idle", "picocom", "wake-ups/s", {4, 2});
  report.addMissing("reconnect", "picocom", "reopen ms");
  // mkstemp creates a unique file in place of XXXXXX; its descriptor is closed at once because
  // writeJson opens the path itself.
  char path[] = "/tmp/report_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(0, report.writeJson(path));
  std::ifstream in(path);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  // The mvexterm ratio uses run 0 alone, the only run both programs measured: 1 / 4 = 0.25. by_run
  // writes the missing run as null, while runs holds only the values.
  EXPECT_NE(std::string::npos,
            json.find("\"program\": \"mvexterm\", \"figure\": \"wake-ups/s\", \"value\": 1, "
                      "\"target\": \"\", \"result\": \"\", \"ratios\": {\"picocom\": 0.25}, "
                      "\"by_run\": [1, null], \"runs\": [1]}"))
      << json;
  // A figure from addMissing has a null value, result "n/a" and no ratios.
  EXPECT_NE(std::string::npos,
            json.find("\"figure\": \"reopen ms\", \"value\": null, \"target\": \"\", "
                      "\"result\": \"n/a\", \"ratios\": {}"))
      << json;
}

}  // namespace
}  // namespace mvex::bench
