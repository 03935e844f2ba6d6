// A forked child that may hang, waited for with a limit.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

// Waits up to `limit` for the child to end and answers whether it did; status receives its
// wait status. A child still running then is killed.
inline bool waitForChild(pid_t pid, std::chrono::seconds limit, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  while (((done = waitpid(pid, status, WNOHANG)) == 0 || (done < 0 && errno == EINTR)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (done > 0) return true;
  if (done < 0 && errno != EINTR) return false;  // not (or no longer) a child: none to kill
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

// A wait status in words, for a test's message.
inline std::string statusText(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFSTOPPED(status)) return "stopped by signal " + std::to_string(WSTOPSIG(status));
  return "wait status " + std::to_string(status);
}

// Whether a wait status is that of a child that exited with 0.
inline bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
