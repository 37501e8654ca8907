// Chaos: a thread that works the stand-in's fault controls while the
// contexts run: conversion delays of random length, and failures of the
// next few allocations, task set-ups or conversions.
//
// Thread-safety: Run on a thread of its own; the stand-in's controls are
// safe from any thread. The figures are valid once Run has returned.

#ifndef ORV_TESTS_STRESS_CHAOS_H_
#define ORV_TESTS_STRESS_CHAOS_H_

#include <atomic>
#include <cstdint>
#include <random>

struct ChaosFigures {
  std::uint64_t delaysSet = 0;
  std::uint64_t allocationFaultsArmed = 0;
  std::uint64_t taskInitFaultsArmed = 0;
  std::uint64_t bufUpdateFaultsArmed = 0;
};

class Chaos {
 public:
  explicit Chaos(std::uint32_t seed) : random_(seed) {}

  // Runs until `stop` is set, then clears every fault and the delay.
  void Run(const std::atomic<bool>& stop);

  const ChaosFigures& figures() const { return figures_; }

 private:
  std::mt19937 random_;
  ChaosFigures figures_;
};

#endif  // ORV_TESTS_STRESS_CHAOS_H_
