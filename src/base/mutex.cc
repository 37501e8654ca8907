/*
 * Each method forwards to one pthread call on the wrapped mutex, which has default attributes.
 */
#include "base/mutex.h"

namespace orv {

Mutex::Mutex() : mutex_() { pthread_mutex_init(&mutex_, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::Lock() { pthread_mutex_lock(&mutex_); }

void Mutex::Unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace orv
