/*
 * Collects per-iteration times while benchmarks report, then turns them into a table of ratios
 * once the run is over. ReportRuns passes each batch to the console reporter and stores the times
 * in seconds under the benchmark's name; Finalize looks those names up for each comparison and
 * prints a row with its verdicts. The names in a comparison must therefore match the stored keys
 * exactly, and a comparison with a missing time gets no row.
 */
#include "ratio_reporter.h"

#include <cstdio>
#include <ostream>
#include <utility>

namespace {

constexpr double MicrosecondsPerSecond = 1e6;

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += " + ";
    joined += name;
  }
  return joined;
}

std::string Verdict(const char* label, double aim, double ratio) {
  char text[64];
  // The unrounded ratio is compared, so with an aim of 1.05 a ratio of 1.0504 is printed as 1.050x
  // in the row and still counts as missed.
  std::snprintf(text, sizeof text, "%s %.2fx: %s", label, aim,
                ratio <= aim ? "met" : "missed");
  return text;
}

}  // namespace

RatioReporter::RatioReporter(std::string title,
                             std::vector<Comparison> comparisons)
    : benchmark::ConsoleReporter(OO_None),
      title_(std::move(title)),
      comparisons_(std::move(comparisons)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  benchmark::ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    // A median, reported after the repetitions, replaces them.
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
      continue;
    }
    // Units per second: a run reported in microseconds gives 1e6, so an adjusted time of 1500 is
    // stored as 0.0015 s.
    const double perUnit = benchmark::GetTimeUnitMultiplier(run.time_unit);
    const benchmark::BenchmarkName& name = run.run_name;
    // Suffixes such as /real_time stay out of the key, so "Pipeline" finds a benchmark registered
    // with UseRealTime. A later run of the same name overwrites the earlier one.
    times_[name.args.empty() ? name.function_name
                             : name.function_name + "/" + name.args] =
        Times{run.GetAdjustedCPUTime() / perUnit,
              run.GetAdjustedRealTime() / perUnit};
  }
}

bool RatioReporter::Seconds(const std::string& name, TimeKind kind,
                            double* seconds) const {
  const auto found = times_.find(name);
  if (found == times_.end()) return false;
  *seconds = kind == TimeKind::Cpu ? found->second.cpuSeconds
                                   : found->second.realSeconds;
  return true;
}

void RatioReporter::Finalize() {
  benchmark::ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  out << "\n" << title_ << "\n";
  for (const Comparison& c : comparisons_) {
    double subject = 0;
    if (!Seconds(c.subject, c.kind, &subject)) continue;
    double baseline = 0;
    bool complete = !c.baselines.empty();
    for (const std::string& name : c.baselines) {
      double seconds = 0;
      complete = complete && Seconds(name, c.kind, &seconds);
      baseline += seconds;
    }
    std::string subjectName = c.subject;
    std::string baselineName = Joined(c.baselines);
    if (!c.common.empty()) {
      double common = 0;
      complete = complete && Seconds(c.common, c.kind, &common);
      // Taken once from the whole baseline sum, not from each baseline: 30 us against 15 + 10 us
      // with 10 us in common becomes 20 / 15 = 1.333x.
      subject -= common;
      baseline -= common;
      subjectName = "(" + subjectName + " - " + c.common + ")";
      baselineName = "(" + baselineName + " - " + c.common + ")";
    }
    if (!complete || baseline <= 0) continue;
    const double ratio = subject / baseline;
    char line[480];
    std::snprintf(line, sizeof line,
                  "  %s / %s (%s): %.3f us / %.3f us = %.3fx",
                  subjectName.c_str(), baselineName.c_str(),
                  c.kind == TimeKind::Cpu ? "cpu" : "real",
                  subject * MicrosecondsPerSecond,
                  baseline * MicrosecondsPerSecond, ratio);
    out << line;
    if (c.aim > 0) out << "  (" << Verdict("aim", c.aim, ratio);
    if (c.aim > 0 && c.aimBeyond > 0) {
      out << "; " << Verdict("beyond", c.aimBeyond, ratio);
    }
    if (c.aim > 0) out << ")";
    out << "\n";
  }
}
