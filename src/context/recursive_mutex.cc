/*
 * Builds a recursive pthread mutex through a temporary attribute object and returns pthread's lock
 * and unlock results unchanged.
 */
#include "context/recursive_mutex.h"

RecursiveMutex::RecursiveMutex() : mutex_() {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return;
  if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0) {
    pthread_mutex_init(&mutex_, &attr);
  }
  // Destroying the attributes does not affect a mutex already initialised from them.
  pthread_mutexattr_destroy(&attr);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&mutex_); }

int RecursiveMutex::Lock() { return pthread_mutex_lock(&mutex_); }

int RecursiveMutex::Unlock() { return pthread_mutex_unlock(&mutex_); }
