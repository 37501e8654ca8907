// A replaced global operator new that can be told to fail, for a test binary
// of its own (fail_allocation.cc replaces the operators for the whole
// program). Every other allocation goes to malloc, and every delete to free.
//
// Thread-safety: the fault is the calling thread's own, so allocations of
// other threads (the render thread, the test framework's) are never failed.

#ifndef ORV_TESTS_SUPPORT_FAIL_ALLOCATION_H_
#define ORV_TESTS_SUPPORT_FAIL_ALLOCATION_H_

namespace fail_allocation {

// The next allocation on this thread fails: the throwing operator new
// throws std::bad_alloc, the nothrow one returns null.
void FailNextOnThisThread();

// False once that allocation has been failed.
bool Armed();

// The allocation armed by FailNextOnThisThread, if none came, will not fail.
void Disarm();

}  // namespace fail_allocation

#endif  // ORV_TESTS_SUPPORT_FAIL_ALLOCATION_H_
