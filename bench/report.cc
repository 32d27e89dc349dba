/*
 * Collects benchmark figures and notes, checks them against targets, and renders them as a
 * fixed-width text table or a JSON file. All the add methods end in addValue, which appends a
 * Figure and returns a reference to it so callers can then set byRun or a target. setTarget and
 * setTolerance fill in the target text and the verdict. ratioTo pairs a figure, run by run, with a
 * peer's figure of the same measurement and name, and both outputs show ratios only for labels
 * starting with mvexterm.
 */
#include "bench/report.h"

#include <errno.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "bench/stats.h"

namespace mvex::bench {
namespace {

// Column widths of the text table; printTable derives the divider's length from them.
constexpr int kMeasureWidth = 10;
constexpr int kProgramWidth = 22;
constexpr int kNameWidth = 31;
constexpr int kValueWidth = 11;
constexpr int kRatioWidth = 10;
constexpr int kTargetWidth = 16;

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonNumber(double value) {
  // Values that are not finite are written as null, since JSON has no NaN or infinity.
  if (!std::isfinite(value)) return "null";
  std::ostringstream out;
  out << std::setprecision(6) << value;
  return out.str();
}

std::string jsonNumbers(const std::vector<double>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + jsonNumber(values[i]);
  return out + "]";
}

// A limit as written in a target: as few digits as it needs.
std::string limitText(double limit) {
  std::ostringstream out;
  out << limit;
  return out.str();
}

const char* verdictText(const Figure& figure) {
  if (!figure.available) return "n/a";
  switch (figure.verdict) {
    case Verdict::kPass:
      return "PASS";
    case Verdict::kMiss:
      return "MISS";
    // kNone, a figure without a target, prints as empty text.
    case Verdict::kNone:
      break;
  }
  return "";
}

// A prefix match, so labels such as "mvexterm d=5" and "mvexterm ser2net" count too.
bool isMvexterm(const Figure& figure) { return figure.program.rfind("mvexterm", 0) == 0; }

}  // namespace

std::string shownValue(double value) {
  if (!std::isfinite(value)) return "n/a";
  std::ostringstream out;
  const double magnitude = std::fabs(value);
  // Fewer decimals as the magnitude grows: 250 shows as 250.0, 12.5 as 12.500, 0.25 as 0.2500.
  out << std::fixed << std::setprecision(magnitude >= 100 ? 1 : magnitude >= 1 ? 3 : 4) << value;
  return out.str();
}

Figure& Report::add(std::string measurement, std::string program, std::string name,
                    std::vector<double> runs) {
  const double value = median(runs);
  return addValue(std::move(measurement), std::move(program), std::move(name), value,
                  std::move(runs));
}

Figure& Report::addValue(std::string measurement, std::string program, std::string name,
                         double value, std::vector<double> runs) {
  Figure figure;
  figure.measurement = std::move(measurement);
  figure.program = std::move(program);
  figure.name = std::move(name);
  figure.value = value;
  figure.runs = std::move(runs);
  figures_.push_back(std::move(figure));
  return figures_.back();
}

Figure& Report::addRuns(std::string measurement, std::string program, std::string name,
                        std::vector<double> byRun) {
  // Non-finite entries are dropped for the median, but byRun keeps every run at its index so
  // ratios can pair runs; with no finite run the figure is missing yet still carries byRun.
  std::vector<double> runs = finiteValues(byRun);
  if (runs.empty()) {
    Figure& figure = addMissing(std::move(measurement), std::move(program), std::move(name));
    figure.byRun = std::move(byRun);
    return figure;
  }
  Figure& figure =
      add(std::move(measurement), std::move(program), std::move(name), std::move(runs));
  figure.byRun = std::move(byRun);
  return figure;
}

Figure& Report::addMissing(std::string measurement, std::string program, std::string name) {
  // A missing figure carries kNoValue and no runs.
  Figure& figure = addValue(std::move(measurement), std::move(program), std::move(name), kNoValue);
  figure.available = false;
  return figure;
}

void Report::note(std::string text) { notes_.push_back(std::move(text)); }

double Report::ratioTo(const Figure& figure, const std::string& peer) const {
  for (const auto& other : figures_) {
    if (other.program == peer && other.measurement == figure.measurement &&
        other.name == figure.name) {
      // Only the first matching figure is used; with no match the result is kNoValue and the ratio
      // cell stays empty.
      return pairedRatio(figure.byRun, other.byRun);
    }
  }
  return kNoValue;
}

void Report::printTable(std::ostream& out) const {
  out << std::left << std::setw(kMeasureWidth) << "measure" << std::setw(kProgramWidth) << "program"
      << std::setw(kNameWidth) << "figure" << std::right << std::setw(kValueWidth) << "median";
  for (const auto& peer : peers_) out << std::setw(kRatioWidth) << ("/" + peer);
  out << "  " << std::left << std::setw(kTargetWidth) << "target"
      << "result\n";
  // The 2 is the gap before the target column and the 6 is the width of the "result" header.
  const size_t width = kMeasureWidth + kProgramWidth + kNameWidth + kValueWidth +
                       kRatioWidth * peers_.size() + 2 + kTargetWidth + 6;
  out << std::string(width, '-') << "\n";
  for (const auto& f : figures_) {
    out << std::left << std::setw(kMeasureWidth) << f.measurement << std::setw(kProgramWidth)
        << f.program << std::setw(kNameWidth) << f.name << std::right << std::setw(kValueWidth)
        << shownValue(f.value);
    for (const auto& peer : peers_) {
      // Only mvexterm rows get ratios; the other rows get blank cells of the same width.
      const double ratio = isMvexterm(f) ? ratioTo(f, peer) : kNoValue;
      out << std::setw(kRatioWidth) << (std::isfinite(ratio) ? shownValue(ratio) : "");
    }
    out << "  " << std::left << std::setw(kTargetWidth) << f.target << verdictText(f) << "\n";
  }
  if (!peers_.empty()) {
    out << "/peer: mvexterm's figure over the peer's, taken in each run; median of those runs\n";
  }
  for (const auto& n : notes_) out << "note: " << n << "\n";
}

int Report::writeJson(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  // Falls back to EIO when the failed open left errno at 0.
  if (!out) return errno != 0 ? errno : EIO;
  out << "{\n  \"figures\": [\n";
  for (size_t i = 0; i < figures_.size(); ++i) {
    const auto& f = figures_[i];
    out << "    {\"measurement\": " << jsonText(f.measurement)
        << ", \"program\": " << jsonText(f.program) << ", \"figure\": " << jsonText(f.name)
        << ", \"value\": " << jsonNumber(f.value) << ", \"target\": " << jsonText(f.target)
        << ", \"result\": " << jsonText(verdictText(f)) << ", \"ratios\": {";
    bool first = true;
    for (const auto& peer : peers_) {
      const double ratio = isMvexterm(f) ? ratioTo(f, peer) : kNoValue;
      if (!std::isfinite(ratio)) continue;
      out << (first ? "" : ", ") << jsonText(peer) << ": " << jsonNumber(ratio);
      first = false;
    }
    out << "}, \"by_run\": " << jsonNumbers(f.byRun) << ", \"runs\": " << jsonNumbers(f.runs) << "}"
        << (i + 1 < figures_.size() ? "," : "") << "\n";
  }
  out << "  ],\n  \"notes\": [";
  for (size_t i = 0; i < notes_.size(); ++i) out << (i ? ", " : "") << jsonText(notes_[i]);
  out << "]\n}\n";
  out.flush();
  // Checking the stream after flush reports any failed write as EIO.
  return out ? 0 : EIO;
}

int Report::misses() const {
  int count = 0;
  // Counts only kMiss verdicts; an unavailable figure never gets one from setTarget or
  // setTolerance.
  for (const auto& f : figures_) count += f.verdict == Verdict::kMiss ? 1 : 0;
  return count;
}

void setTarget(Figure& figure, Bound bound, double limit) {
  const char* relation = bound == Bound::kAtMost ? "<= " : bound == Bound::kBelow ? "< " : ">= ";
  figure.target = relation + limitText(limit);
  // An unavailable figure still gets the target text but no verdict, and verdictText shows it as
  // n/a.
  if (!figure.available) return;
  const double v = figure.value;
  const bool met = bound == Bound::kAtMost  ? v <= limit
                   : bound == Bound::kBelow ? v < limit
                                            : v >= limit;
  figure.verdict = met ? Verdict::kPass : Verdict::kMiss;
}

void setTolerance(Figure& figure, double tolerance) {
  // Example: a tolerance of 0.05 reads "1 +- 5%" and passes values from 0.95 to 1.05.
  figure.target = "1 +- " + limitText(tolerance * 100) + "%";
  if (!figure.available) return;
  figure.verdict = std::fabs(figure.value - 1) <= tolerance ? Verdict::kPass : Verdict::kMiss;
}

}  // namespace mvex::bench
