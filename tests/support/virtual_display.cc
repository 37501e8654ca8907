#include "support/virtual_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "support/read_all.h"
#include "support/required_tools.h"
#include "support/wait.h"

namespace orv_test {
namespace {

using Clock = std::chrono::steady_clock;

// The display number that Xvfb writes to `fd` once it listens, read until
// `deadline`; empty when none came.
std::string ReadDisplayNumber(int fd, Clock::time_point deadline) {
  std::string number;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    pollfd ready = {fd, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) != 1)
      return "";
    char c = 0;
    if (read(fd, &c, 1) != 1) return "";  // the server ended
    if (c == '\n') return number;
    number += c;
  }
}

// Whether a client connects to display `number`'s local socket before
// `deadline`.
bool Connects(const std::string& number, Clock::time_point deadline) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path),
                "/tmp/.X11-unix/X%s", number.c_str());
  const auto connects = [&address] {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return false;
    const bool connected =
        connect(client, reinterpret_cast<const sockaddr*>(&address),
                sizeof(address)) == 0;
    close(client);
    return connected;
  };
  return render_test::WaitUntil(
      connects, std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - Clock::now()));
}

}  // namespace

VirtualDisplay::~VirtualDisplay() {
  // SIGTERM, so that the server removes its lock file and socket.
  if (server_ != nullptr) server_->Stop(SIGTERM, std::chrono::seconds(10));
  server_.reset();
  if (!log_.empty()) std::remove(log_.c_str());
}

bool VirtualDisplay::Start(const std::string& screen) {
  if (!HaveTools({"Xvfb"}, "xvfb")) return false;
  // One log per server of this process.
  static std::atomic<int> servers{0};
  // relaxed: a number that only has to differ between servers.
  log_ = ::testing::TempDir() + "orv_xvfb_" + std::to_string(getpid()) + "_" +
         std::to_string(servers.fetch_add(1, std::memory_order_relaxed)) +
         ".log";
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe for Xvfb";
    return false;
  }
  // The server alone holds the pipe's write end, so that its end is seen.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                               "-screen", "0", screen, "-nolisten", "tcp"},
      std::vector<std::string>{}, log_);
  close(fds[1]);
  const auto deadline = Clock::now() + StartBound;
  const std::string number =
      server_->Started() ? ReadDisplayNumber(fds[0], deadline) : "";
  close(fds[0]);
  if (number.empty() || !Connects(number, deadline)) {
    ADD_FAILURE() << "Xvfb did not start within " << StartBound.count()
                  << " s: " << ReadAll(log_);
    server_.reset();
    return false;
  }
  name_ = ":" + number;
  return true;
}

}  // namespace orv_test
