// Linux answers of the operating-system layer.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "os/os.h"
#include "os/overrides.h"

namespace srmos {
namespace {

thread_local std::uint32_t t_threadId = 0;
std::atomic<std::uint32_t> g_processId{0};  // 0: not read yet

// A forked child runs in a new process on a new thread id; forget the parent's.
void forgetIdsInChild() {
  t_threadId = 0;
  g_processId.store(0, std::memory_order_relaxed);
}

void forgetIdsOnFork() {
  static const int registered = pthread_atfork(nullptr, nullptr, forgetIdsInChild);
  (void)registered;
}

std::uint32_t linuxThreadId() {
  if (t_threadId == 0) {
    forgetIdsOnFork();
    t_threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
  }
  return t_threadId;
}

// getpid() is a system call each time; every log line asks for it.
std::uint32_t linuxProcessId() {
  std::uint32_t id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    forgetIdsOnFork();
    id = static_cast<std::uint32_t>(getpid());
    g_processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

}  // namespace

OverrideTable& overrides() {
  static OverrideTable table;
  return table;
}

void resetOverrides() {
  OverrideTable& t = overrides();
  t.currentThreadId = nullptr;
  t.makeDirectories = nullptr;
  t.openForAppend = nullptr;
  t.writeData = nullptr;
  t.hostName = nullptr;
  t.wallClock = nullptr;
  t.readTimeZone = nullptr;
  t.timeZoneNames = nullptr;
  t.vectorPath = nullptr;
}

std::uint32_t currentThreadId() {
  if (auto fn = overridden(overrides().currentThreadId)) return fn();
  return linuxThreadId();
}

std::uint32_t processId() { return linuxProcessId(); }

int lastError() { return errno; }
void setLastError(int number) { errno = number; }

std::string errorText(int number) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(number, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

int makeDirectories(const std::string& path) {
  if (auto fn = overridden(overrides().makeDirectories)) return fn(path);
  if (path.empty()) return ENOENT;
  std::string partial;
  partial.reserve(path.size());
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    if (i < path.size()) partial.push_back(path[i]);
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int openForAppend(const std::string& path, int* fd) {
  if (auto fn = overridden(overrides().openForAppend)) return fn(path, fd);
  // O_NONBLOCK keeps a log that is a FIFO without a reader from blocking the caller.
  int opened;
  do {
    opened = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int writeData(int fd, const void* data, std::size_t size) {
  if (auto fn = overridden(overrides().writeData)) return fn(fd, data, size);
  ssize_t written;
  do {
    written = write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  if (written < 0) return errno;
  return static_cast<std::size_t>(written) == size ? 0 : EIO;
}

void closeFile(int fd) { close(fd); }

bool modificationTime(const std::string& path, std::int64_t* nanoseconds) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

int hostName(std::string* name) {
  if (auto fn = overridden(overrides().hostName)) return fn(name);
  char buffer[HOST_NAME_MAX + 1];
  if (gethostname(buffer, sizeof buffer) != 0) return errno;
  buffer[sizeof buffer - 1] = '\0';  // a name cut to fit may come without its NUL
  *name = buffer;
  return 0;
}

WallTime wallClock() {
  if (auto fn = overridden(overrides().wallClock)) return fn();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec)};
}

std::int64_t monotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool localTime(std::int64_t seconds, std::tm* out) {
  refreshTimeZone();
  const time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace srmos
