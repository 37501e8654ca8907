// Rendezvous: brings a fixed number of worker threads to a halt together,
// so that the main thread can look at process-wide state (the stand-in's
// memory in use) while no context exists, and then lets them go on.
//
// Thread-safety: safe for concurrent access. Every wait has a bound.

#ifndef ORV_TESTS_STRESS_RENDEZVOUS_H_
#define ORV_TESTS_STRESS_RENDEZVOUS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Rendezvous {
 public:
  explicit Rendezvous(int parties);

  // Main thread: asks every party to halt at its next chance.
  void Call();
  // Parties: whether a halt is asked for.
  bool Called();
  // Party: reports that it has halted and waits to be let go; false when it
  // was not let go within `bound`.
  bool ArriveAndWait(std::chrono::milliseconds bound);
  // Main thread: waits until every party has halted; false after `bound`.
  bool WaitForAll(std::chrono::milliseconds bound);
  // Main thread: lets the parties go on.
  void Release();

 private:
  const int parties_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  bool called_;
  int arrived_;
  std::uint64_t releases_;
};

#endif  // ORV_TESTS_STRESS_RENDEZVOUS_H_
