// A program that a test starts: killed when the object goes unless it was
// waited for, so that a failed test leaves no process behind.
//
// Thread-safety: one thread at a time per ChildProcess.

#ifndef ORV_TESTS_SUPPORT_CHILD_PROCESS_H_
#define ORV_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace orv_test {

class ChildProcess {
 public:
  // Starts `args` (the program found on PATH) with standard output to
  // `outPath` and standard error to `errPath`, or to `outPath` too where
  // that is empty; `env` ("NAME=value") replaces or adds to this process's
  // environment. Descriptors without close-on-exec are handed down.
  ChildProcess(std::vector<std::string> args,
               const std::vector<std::string>& env, const std::string& outPath,
               const std::string& errPath = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The exit status, or -1 when it did not exit normally within `timeout`
  // (it is left running then).
  int Wait(std::chrono::milliseconds timeout);

  // Sends `signal` and waits up to `timeout` for the end, killing it after
  // that.
  void Stop(int signal, std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
};

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_CHILD_PROCESS_H_
