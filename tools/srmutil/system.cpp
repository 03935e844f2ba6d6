// The program's own calls of the system (system.h).
#include "tools/srmutil/system.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace srmutil {
namespace {

// A call that an interrupting signal cut short is made again.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

FileIdentity identityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::int64_t>(st.st_size);
  identity.regular = S_ISREG(st.st_mode);
  return identity;
}

constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watch itself has ended: its folder was removed, renamed, or is on a file system that went.
constexpr std::uint32_t kWatchEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Reads the events that are waiting; answers 0, or ENOENT when one says the watch has ended.
int readEvents(int watch) {
  alignas(inotify_event) char buffer[4096];
  int answer = 0;
  for (;;) {
    const ssize_t got = retried([&] { return ::read(watch, buffer, sizeof buffer); });
    if (got < 0) return errno == EAGAIN ? answer : errno;
    if (got == 0) return answer;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & kWatchEnded) != 0) answer = ENOENT;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

std::int64_t millisecondsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool descriptorClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int identifyFile(int fd, FileIdentity* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  *out = identityOf(st);
  return 0;
}

int identifyPath(const std::string& path, FileIdentity* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  *out = identityOf(st);
  return 0;
}

int openForReading(const std::string& path, int* fd) {
  const int opened =
      retried([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int readSome(int fd, void* data, std::size_t size, std::size_t* got) {
  *got = 0;
  const ssize_t count = retried([&] { return ::read(fd, data, size); });
  if (count < 0) return errno;
  *got = static_cast<std::size_t>(count);
  return 0;
}

void closeDescriptor(int fd) { ::close(fd); }

int openLogForAppending(const std::string& home) {
  const int homeFd =
      retried([&] { return ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (homeFd < 0) return errno;
  int error = 0;
  const int logFd = retried(
      [&] { return ::openat(homeFd, "log", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (logFd < 0) {
    error = errno;
  } else {
    const int fileFd = retried([&] {
      return ::openat(logFd, "srm.log", O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fileFd < 0) {
      error = errno;
    } else {
      ::close(fileFd);
    }
    ::close(logFd);
  }
  ::close(homeFd);
  return error;
}

int watchFolder(const std::string& path, int* watch) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return errno;
  if (::inotify_add_watch(fd, path.c_str(), kWatched) < 0) {
    const int error = errno;
    ::close(fd);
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
  const std::int64_t deadline = millisecondsNow() + timeoutMs;
  const int ready = retried([&] {
    if (timeoutMs < 0) return ::poll(entries, count, -1);
    const std::int64_t left = deadline - millisecondsNow();
    return ::poll(entries, count, left > 0 ? static_cast<int>(left) : 0);
  });
  if (ready < 0) return errno;
  if (count == 2 && (entries[1].revents & (POLLERR | POLLHUP)) != 0) return EPIPE;
  if (ready == 0) return ETIMEDOUT;
  if ((entries[0].revents & (POLLERR | POLLNVAL)) != 0) return EBADF;
  return readEvents(watch);
}

int kernelNames(KernelNames* out) {
  utsname names;
  if (::uname(&names) != 0) return errno;
  out->version = names.version;
  out->machine = names.machine;
  return 0;
}

}  // namespace srmutil
