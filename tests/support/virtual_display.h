// An X server for a test: Xvfb on a display number that it finds free, so
// that tests in parallel each have their own, stopped when the object goes.
//
// Thread-safety: one thread at a time per VirtualDisplay.

#ifndef ORV_TESTS_SUPPORT_VIRTUAL_DISPLAY_H_
#define ORV_TESTS_SUPPORT_VIRTUAL_DISPLAY_H_

#include <chrono>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace orv_test {

class VirtualDisplay {
 public:
  // Bound on the server's start, on a loaded machine and under the
  // sanitizers; reached only when the server fails.
  static constexpr std::chrono::seconds StartBound{60};

  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Starts the server with one screen of `screen` ("640x480x24") and waits
  // until it accepts connections. False when it cannot: the test is then
  // marked skipped where Xvfb is not installed (failed with
  // ORV_REQUIRE_ALL) and failed where it did not start, and the caller
  // returns.
  bool Start(const std::string& screen = "640x480x24");

  // ":N", the display's name for DISPLAY and a sink's display property.
  const std::string& Name() const { return name_; }

 private:
  std::string log_;
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_VIRTUAL_DISPLAY_H_
