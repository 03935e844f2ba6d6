// Linux answers for following a growing file: a watch on its directory (inotify), and a wait
// that sleeps until the watch reports a change or the reader of the program's output goes.
#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>

#include "os/os.h"
#include "os/overrides.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watch itself has ended: its directory was removed, renamed, or is on a file system that
// went.
constexpr std::uint32_t kWatchEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Reads the events that are waiting; answers 0, or ENOENT when one says the watch has ended.
int readEvents(int watch) {
  alignas(inotify_event) char buffer[4096];
  int answer = 0;
  for (;;) {
    const ssize_t got = retryOnInterrupt([&] { return sys::read(watch, buffer, sizeof buffer); });
    if (got < 0) return errno == EAGAIN ? answer : errno;
    if (got == 0) return answer;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & kWatchEnded) != 0) answer = ENOENT;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

int watchDirectory(const std::string& path, int* watch) {
  const int fd = sys::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return errno;
  if (sys::inotify_add_watch(fd, path.c_str(), kWatched) < 0) {
    const int error = errno;
    sys::close(fd);
    return error;
  }
  *watch = fd;
  return 0;
}

int waitForChange(int watch, int output, int timeoutMs) {
  // No event is asked of the output: a pipe or socket whose reader has gone reports POLLERR or
  // POLLHUP all the same, and any other file never does.
  pollfd entries[2] = {{watch, POLLIN, 0}, {output, 0, 0}};
  const nfds_t count = output >= 0 ? 2 : 1;
  const std::int64_t deadline = monotonicMilliseconds() + timeoutMs;
  const int ready = retryOnInterrupt([&] {
    if (timeoutMs < 0) return sys::poll(entries, count, -1);
    const std::int64_t left = deadline - monotonicMilliseconds();
    return sys::poll(entries, count, left > 0 ? static_cast<int>(left) : 0);
  });
  if (ready < 0) return errno;
  if (count == 2 && (entries[1].revents & (POLLERR | POLLHUP)) != 0) return EPIPE;
  if (ready == 0) return ETIMEDOUT;
  if ((entries[0].revents & (POLLERR | POLLNVAL)) != 0) return EBADF;
  return readEvents(watch);
}

}  // namespace srmos
