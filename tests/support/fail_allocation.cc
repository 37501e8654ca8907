/*
 * Replaces the program's operator new and delete with versions over malloc and free, plus a
 * per-thread flag that makes one allocation fail. Both single-object forms of new consume the flag
 * through TakeFault; the array forms forward to them, so an array allocation uses up the fault
 * just once.
 */
#include "support/fail_allocation.h"

#include <cstdlib>
#include <new>

namespace fail_allocation {
namespace {

thread_local bool failNext = false;

// True when this allocation is the one to fail.
bool TakeFault() {
  if (!failNext) return false;
  // Cleared before the failure is reported, so allocations made while handling it succeed.
  failNext = false;
  return true;
}

void* Allocate(std::size_t bytes) {
  // malloc(0) may return null, which the callers would take for exhausted memory.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

void FailNextOnThisThread() { failNext = true; }

bool Armed() { return failNext; }

void Disarm() { failNext = false; }

}  // namespace fail_allocation

void* operator new(std::size_t bytes) {
  void* p =
      fail_allocation::TakeFault() ? nullptr : fail_allocation::Allocate(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (fail_allocation::TakeFault()) return nullptr;
  return fail_allocation::Allocate(bytes);
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }

void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
  return ::operator new(bytes, tag);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
