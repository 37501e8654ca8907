// A concurrency stress of the render library: several contexts at once,
// each driven by a ContextWorker's render and display sides, while Chaos
// works the stand-in's faults. Every few seconds all contexts are detached
// together and the stand-in's memory in use must be back to what the player
// itself holds. At the end the figures are printed; the exit status is 0
// only when no check failed.
//
// Usage: orv_stress_test [--seconds N] [--contexts N] [--seed N]
//                        [--epoch-seconds N]
// The duration defaults to ORV_STRESS_SECONDS, or 20 s; the seed to
// ORV_STRESS_SEED, or one taken from the time and printed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chaos.h"
#include "context_worker.h"
#include "error_log.h"
#include "ipusim/control.h"
#include "rendezvous.h"

namespace {

constexpr double DefaultSeconds = 20;
constexpr int DefaultContexts = 4;
constexpr double DefaultEpochSeconds = 5;
// How long the main thread waits for every worker to halt: a reset may wait
// out a conversion and its wait for a buffer, slowly under sanitizers.
constexpr std::chrono::milliseconds HaltBound{60000};

struct Options {
  double seconds = DefaultSeconds;
  int contexts = DefaultContexts;
  std::uint32_t seed = 0;
  double epochSeconds = DefaultEpochSeconds;
};

// The environment is read first, so a command-line option overrides it. Options come in pairs of
// name and value; false means an unknown name, a name without a value, or a figure that is not
// above zero.
bool ParseOptions(int argc, char** argv, Options* options) {
  if (const char* seconds = std::getenv("ORV_STRESS_SECONDS")) {
    // atof gives 0 for text that is no number, so such a duration fails the range test at the end
    // unless --seconds replaces it.
    options->seconds = std::atof(seconds);
  }
  if (const char* seed = std::getenv("ORV_STRESS_SEED")) {
    // Base 0 takes the notation from the prefix: 16 and 0x10 both give sixteen, 010 gives eight.
    options->seed = static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 0));
  } else {
    // The count is cut to its low 32 bits; main prints the result, so the same seed can be given
    // again with --seed.
    options->seed = static_cast<std::uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--seconds") {
      options->seconds = std::atof(value);
    } else if (option == "--contexts") {
      options->contexts = std::atoi(value);
    } else if (option == "--seed") {
      options->seed =
          static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    } else if (option == "--epoch-seconds") {
      options->epochSeconds = std::atof(value);
    } else {
      return false;
    }
  }
  return options->seconds > 0 && options->contexts > 0 &&
         options->epochSeconds > 0;
}

void CheckMemory(std::size_t playerBytes, ErrorLog& errors) {
  const std::size_t inUse = IpuSim::BytesInUse();
  if (inUse != playerBytes) {
    errors.Report("memory after detach", -1,
                  std::to_string(inUse) + " bytes in use, the player holds " +
                      std::to_string(playerBytes));
  }
}

// Halts every worker, detaching every context, and checks the memory; with
// `last` the workers end instead of going on.
void Halt(Rendezvous& rendezvous, std::atomic<bool>& stop, bool last,
          std::size_t playerBytes, ErrorLog& errors) {
  // The order matters: the workers are known to be held only between WaitForAll's success and
  // Release, so the memory is read in that span. After a timeout contexts may still exist and the
  // figure would mean nothing, but the release is made all the same, for the workers that did
  // halt.
  rendezvous.Call();
  if (rendezvous.WaitForAll(HaltBound)) {
    CheckMemory(playerBytes, errors);
  } else {
    errors.Report("rendezvous", -1, "workers did not halt in time");
  }
  // relaxed: the release below orders it before the workers look.
  if (last) stop.store(true, std::memory_order_relaxed);
  rendezvous.Release();
}

// Prints a row per context and the sums. The render and display figures are read through
// references with no lock taken here, so main calls this after joining the worker and chaos
// threads, and before it clears the workers.
void PrintFigures(const std::vector<std::unique_ptr<ContextWorker>>& workers,
                  const ChaosFigures& chaos, const IpuSim::Counts& counts) {
  LedgerFigures total;
  RenderSideFigures render;
  DisplaySideFigures display;
  // The header, the row format and the total line share one layout: a context column 7 wide, then
  // columns of 8, 8, 9, 7, 8, 7, 8 and 7. A change to one needs the same change in the others.
  std::printf(
      "context   queued  refused converted  r-drop    shown  d-drop  flushed"
      "  resets\n");
  for (std::size_t i = 0; i < workers.size(); ++i) {
    const LedgerFigures f = workers[i]->ledger().Figures();
    const RenderSideFigures& r = workers[i]->renderFigures();
    const DisplaySideFigures& d = workers[i]->displayFigures();
    std::printf("%7zu %8llu %8llu %9llu %7llu %8llu %7llu %8llu %7llu\n", i,
                static_cast<unsigned long long>(f.queued),
                static_cast<unsigned long long>(f.refused),
                static_cast<unsigned long long>(f.converted),
                static_cast<unsigned long long>(f.renderDropped),
                static_cast<unsigned long long>(f.shown),
                static_cast<unsigned long long>(f.displayDropped),
                static_cast<unsigned long long>(f.flushed),
                static_cast<unsigned long long>(r.resets));
    total.queued += f.queued;
    total.refused += f.refused;
    total.reported += f.reported;
    total.converted += f.converted;
    total.renderDropped += f.renderDropped;
    total.shown += f.shown;
    total.displayDropped += f.displayDropped;
    total.flushed += f.flushed;
    total.failedConversions += f.failedConversions;
    render.resets += r.resets;
    render.detaches += r.detaches;
    render.bursts += r.bursts;
    render.badRecords += r.badRecords;
    display.dueCalls += d.dueCalls;
    display.nextCalls += d.nextCalls;
    display.peeks += d.peeks;
    display.rows16 += d.rows16;
    display.rows32 += d.rows32;
    display.rowsOutside += d.rowsOutside;
    display.pictures += d.pictures;
    display.picturesOutside += d.picturesOutside;
    display.clockWraps += d.clockWraps;
    display.clockJumps += d.clockJumps;
  }
  // uint64_t may be unsigned long, which %llu does not match, hence the cast.
  auto n = [](std::uint64_t value) {
    return static_cast<unsigned long long>(value);
  };
  std::printf("  total %8llu %8llu %9llu %7llu %8llu %7llu %8llu %7llu\n",
              n(total.queued), n(total.refused), n(total.converted),
              n(total.renderDropped), n(total.shown), n(total.displayDropped),
              n(total.flushed), n(render.resets));
  std::printf(
      "frames: %llu queued, %llu refused (queue full), %llu reported, "
      "%llu converted, %llu dropped on the render side, %llu shown, %llu "
      "dropped late on the display side, %llu flushed at reset or detach\n",
      n(total.queued), n(total.refused), n(total.reported), n(total.converted),
      n(total.renderDropped), n(total.shown), n(total.displayDropped),
      n(total.flushed));
  std::printf(
      "render side: %llu resets, %llu detaches, %llu bursts, %llu bad records "
      "refused\n",
      n(render.resets), n(render.detaches), n(render.bursts),
      n(render.badRecords));
  std::printf(
      "display side: %llu due asks, %llu next-frame calls, %llu peeks; rows "
      "copied %llu at 16 bits, %llu at 32 bits, %llu reaching outside; "
      "pictures %llu inside, %llu reaching outside; clock wraps %llu, jumps "
      "%llu\n",
      n(display.dueCalls), n(display.nextCalls), n(display.peeks),
      n(display.rows16), n(display.rows32), n(display.rowsOutside),
      n(display.pictures), n(display.picturesOutside), n(display.clockWraps),
      n(display.clockJumps));
  std::printf(
      "faults: armed %llu allocation, %llu task set-up and %llu conversion "
      "failures, %llu conversion delays; the stand-in refused %llu of %llu "
      "allocations and %llu of %llu task set-ups (injected or bad crops), "
      "%llu conversions\n",
      n(chaos.allocationFaultsArmed), n(chaos.taskInitFaultsArmed),
      n(chaos.bufUpdateFaultsArmed), n(chaos.delaysSet),
      n(counts.allocationFailures), n(counts.allocations),
      n(counts.taskInitFailures), n(counts.taskInits),
      n(total.failedConversions));
}

}  // namespace

// Builds the workers, runs them with a halt per epoch, then stops and joins them and judges the
// totals. Returns 2 for bad options and 1 for a failed set-up or check.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--seconds N] [--contexts N] [--seed N] "
                 "[--epoch-seconds N]\n",
                 argv[0]);
    return 2;
  }
  std::printf("stress: %d contexts for %.0f s, seed %u\n", options.contexts,
              options.seconds, options.seed);
  // Gets the seed out even if the run later crashes or hangs while stdout is buffered.
  std::fflush(stdout);

  ErrorLog errors;
  // The first of two baselines: it holds nothing of the workers and is compared after they are
  // destroyed. playerBytes, taken once they are all built and before a thread starts, is what the
  // memory must come back to at a halt.
  const std::size_t bytesBefore = IpuSim::BytesInUse();
  std::vector<std::unique_ptr<ContextWorker>> workers;
  for (int i = 0; i < options.contexts; ++i) {
    // Spreads the seeds: from 100, contexts 0, 1 and 2 get 100, 8019 and 15938. The sum is
    // unsigned, so a large seed wraps round.
    workers.push_back(std::make_unique<ContextWorker>(
        i, options.seed + static_cast<std::uint32_t>(i) * 7919u, errors));
    if (!workers.back()->Ready()) {
      std::fprintf(stderr, "the stand-in refused the source frames\n");
      return 1;
    }
  }
  const std::size_t playerBytes = IpuSim::BytesInUse();

  std::vector<ContextWorker*> owners;
  for (auto& worker : workers) owners.push_back(worker.get());
  // Set before the threads start, so that no conversion is missed. It keeps raw pointers to the
  // workers, so it must be taken away before they are destroyed.
  IpuSim::SetObserver([owners](const IpuSim::CallRecord& record) {
    if (record.call != IpuSim::Call::BufUpdate) return;
    for (ContextWorker* worker : owners) {
      // Conversions of every context come through this one observer; the source address tells
      // whose ledger gets the outcome, with result 0 as success.
      if (worker->OwnsSource(record.inputPhys)) {
        worker->ledger().Converting(record.inputPhys, record.result == 0);
        return;
      }
    }
  });

  std::atomic<bool> stop(false);
  std::atomic<bool> stopChaos(false);
  // One party per context, not per thread: with 4 contexts 8 worker threads run, but only the 4
  // render sides are given the rendezvous.
  Rendezvous rendezvous(options.contexts);
  Chaos chaos(options.seed ^ 0x5bd1e995u);
  std::thread chaosThread([&] { chaos.Run(stopChaos); });
  std::vector<std::thread> threads;
  for (auto& worker : workers) {
    ContextWorker* w = worker.get();
    threads.emplace_back(
        [w, &rendezvous, &stop] { w->RunRenderSide(rendezvous, stop); });
    threads.emplace_back([w, &stop] { w->RunDisplaySide(stop); });
  }

  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::duration<double>(options.seconds));
  const auto epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(options.epochSeconds));
  int halts = 0;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // A halt is made here only if the epoch ends before the run does. With 20 s and 5 s, halts
    // fall shortly after 5, 10 and 15 s; then another epoch would pass the end, and the final halt
    // below is the fourth. Time spent halting delays the later epochs and may leave fewer.
    if (now + epoch >= end) break;
    std::this_thread::sleep_for(epoch);
    Halt(rendezvous, stop, false, playerBytes, errors);
    ++halts;
  }
  std::this_thread::sleep_until(end);
  // relaxed: joined right after, which orders it.
  stopChaos.store(true, std::memory_order_relaxed);
  // Joined before the final halt, so that Chaos arms nothing more during it and its figures can be
  // read later without a race.
  chaosThread.join();
  // Made outside the loop, so a run shorter than one epoch still gets a halt.
  Halt(rendezvous, stop, true, playerBytes, errors);
  ++halts;
  for (std::thread& thread : threads) thread.join();
  IpuSim::SetObserver(nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  LedgerFigures total;
  for (auto& worker : workers) {
    const LedgerFigures f = worker->ledger().Figures();
    total.queued += f.queued;
    total.reported += f.reported;
    total.converted += f.converted;
    total.shown += f.shown;
  }
  // Compared after the joins, when no worker can still queue a frame or receive a callback that
  // would change the sums.
  if (total.reported != total.queued) {
    errors.Report(ErrorLost, -1,
                  std::to_string(total.queued) + " frames queued, " +
                      std::to_string(total.reported) + " reported");
  }
  // A run that converts or shows nothing has tested nothing.
  if (total.converted == 0 || total.shown == 0) {
    errors.Report("idle run", -1, "nothing was converted or shown");
  }
  // The limit is one task for the whole process, not one per context: tasks of two different
  // contexts must not overlap either.
  if (IpuSim::MaxConcurrentTasks() > 1) {
    errors.Report("task overlap", -1,
                  std::to_string(IpuSim::MaxConcurrentTasks()) +
                      " IPU tasks existed at once");
  }

  std::printf("ran %.1f s, %d halts with every context detached\n", seconds,
              halts);
  PrintFigures(workers, chaos.figures(), IpuSim::GetCounts());
  // The figures had to be printed first, as they live in the workers. Destroying the workers
  // should give back the source frames too, down to bytesBefore.
  workers.clear();
  if (IpuSim::BytesInUse() != bytesBefore) {
    errors.Report("memory at the end", -1,
                  std::to_string(IpuSim::BytesInUse()) + " bytes still in use");
  }

  // Taken after the last Report, so the list below includes the final memory check.
  const auto counts = errors.Counts();
  std::printf(
      "checks: %llu lost, %llu out of order, %llu unexpected "
      "callbacks, %llu frames shown twice or out of order; %llu "
      "failed checks in all\n",
      static_cast<unsigned long long>(errors.Count(ErrorLost)),
      static_cast<unsigned long long>(errors.Count(ErrorOrder)),
      static_cast<unsigned long long>(errors.Count(ErrorUnexpected)),
      static_cast<unsigned long long>(errors.Count(ErrorShownTwice)),
      static_cast<unsigned long long>(errors.Total()));
  for (const auto& entry : counts) {
    std::printf("  %s: %llu\n", entry.first.c_str(),
                static_cast<unsigned long long>(entry.second));
  }
  for (const std::string& message : errors.FirstMessages()) {
    std::printf("  %s\n", message.c_str());
  }
  std::printf("%s\n", errors.Total() == 0 ? "PASSED" : "FAILED");
  return errors.Total() == 0 ? 0 : 1;
}
