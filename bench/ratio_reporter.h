// RatioReporter: Google Benchmark's console report followed by a table of
// time ratios between benchmarks of the same run, each against its aim, so
// that a comparison with a baseline needs no arithmetic by the reader.
//
// A ratio takes the median where the benchmarks ran with repetitions, and
// otherwise the single run. CPU time suits single-threaded work, which a
// preemption by other work on the machine then disturbs less; real time
// suits work spread over threads that wait for one another.
//
// Thread-safety: used by the benchmark runner's thread only.

#ifndef ORV_BENCH_RATIO_REPORTER_H_
#define ORV_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

enum class TimeKind { Cpu, Real };

// subject's time over the sum of the baselines' times. An aim is the
// largest ratio that meets it, 0 for none; `aimBeyond` is a further,
// harder one. `common` names a benchmark of the work that the subject and
// the baselines each include (a pipeline's source), whose time is taken
// off both before the ratio, so that it compares what differs; empty for
// none.
struct Comparison {
  std::string subject;
  std::vector<std::string> baselines;
  TimeKind kind;
  double aim;
  double aimBeyond;
  std::string common = {};
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string title, std::vector<Comparison> comparisons);

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Times {
    double cpuSeconds;
    double realSeconds;
  };

  // False when a benchmark of the comparison did not run.
  bool Seconds(const std::string& name, TimeKind kind, double* seconds) const;

  const std::string title_;
  const std::vector<Comparison> comparisons_;
  // Per iteration, by benchmark name with its arguments ("Name/arg:1").
  std::map<std::string, Times> times_;
};

#endif  // ORV_BENCH_RATIO_REPORTER_H_
