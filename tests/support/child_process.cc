/*
 * Starts a program with posix_spawnp, its output going to files and its environment merged from
 * the caller's entries and this process's own, and later reaps it. The methods share pid_, which
 * is positive while there is a child to reap and -1 when the spawn failed or Wait has collected
 * the status. Stop sends its signal and then goes through Wait; the destructor kills and reaps a
 * child that is still left.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/wait.h"

extern char** environ;

namespace orv_test {

ChildProcess::ChildProcess(std::vector<std::string> args,
                           const std::vector<std::string>& env,
                           const std::string& outPath,
                           const std::string& errPath) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errPath.empty()) {
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // here. The duplicate shares its file offset, so the two streams don't overwrite each other.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<std::string> envText = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so an entry "PATH=/bin" is replaced by a caller's "PATH=/x" but not
    // by "PATHS=/x".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : env)
      replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) envText.push_back(entry);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) !=
      0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&files);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int status = 0;
  if (!render_test::WaitUntil(
          [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
    return -1;
  }
  // Once reaped, the pid may be given to another process, so the destructor must not signal it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  // A process still running after the bound is killed by the destructor's
  // SIGKILL.
  Wait(timeout);
}

}  // namespace orv_test
