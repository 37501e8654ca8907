// The fuzzers link the library with --wrap=usleep: its wait for a free
// output buffer then yields instead of sleeping, so that an input which
// keeps every buffer busy runs through the wait's 400 rounds at once
// instead of in 0.8 s. Everything else the wait does stays as it is.

#include <unistd.h>

#include <thread>

extern "C" int __wrap_usleep(useconds_t /*microseconds*/) {
  std::this_thread::yield();
  return 0;
}
