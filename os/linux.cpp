// Linux answers of the operating-system layer.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "os/answers.h"
#include "os/os.h"
#include "os/overrides.h"
#include "os/statrecord.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

thread_local std::uint32_t t_threadId = 0;
std::atomic<std::uint32_t> g_processId{0};  // 0: not read yet

// The program's short name: TASK_COMM_LEN bytes, its NUL included.
constexpr std::size_t kProgramNameSize = 16;
enum ProgramNameState { kNameUnread, kNameReading, kNameRead };
std::atomic<int> g_programNameState{kNameUnread};
char g_programName[kProgramNameSize] = "";
std::size_t g_programNameLength = 0;

// A forked child runs in a new process on a new thread id, and may be given a name of its own;
// forget the parent's. Added when the library loads: added at a thread's first call instead,
// a fork in the middle of that would leave the child waiting for good on the unfinished
// initialisation.
void forgetIdsInChild() {
  t_threadId = 0;
  g_processId.store(0, std::memory_order_relaxed);
  g_programNameState.store(kNameUnread, std::memory_order_relaxed);
}
constexpr ForkHandlers kIdsForkHandlers{nullptr, nullptr, forgetIdsInChild};
const ForkHandlersAdded g_idsForkHandlers(&kIdsForkHandlers);

// The process's name from /proc/self/comm (the process's, whichever thread asks; prctl answers
// the calling thread's), else from prctl; its spaces and control bytes written as '_'.
std::size_t readProgramName(char (&name)[kProgramNameSize]) {
  std::size_t length = 0;
  const int fd =
      retryOnInterrupt([] { return sys::open("/proc/self/comm", O_RDONLY | O_CLOEXEC, 0); });
  if (fd >= 0) {
    const ssize_t got = retryOnInterrupt([&] { return sys::read(fd, name, sizeof name - 1); });
    sys::close(fd);
    if (got > 0) length = static_cast<std::size_t>(got);
    if (length > 0 && name[length - 1] == '\n') --length;
  } else {
    char asked[kProgramNameSize] = "";
    if (sys::prctl(PR_GET_NAME, reinterpret_cast<unsigned long>(asked), 0, 0, 0) == 0) {
      asked[sizeof asked - 1] = '\0';
      length = std::strlen(asked);
      std::memcpy(name, asked, length);
    }
  }
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte <= ' ' || byte == 0x7F) name[i] = '_';
  }
  if (length == 0) name[length++] = '-';
  name[length] = '\0';
  return length;
}

}  // namespace

// gettid() is read once per thread, except while a test overrides it: then at every call, so
// that a test can play several threads on one.
std::uint32_t currentThreadId() {
  if (auto fn = overridden(g_overrides.gettid)) return static_cast<std::uint32_t>(fn());
  if (t_threadId == 0) t_threadId = static_cast<std::uint32_t>(sys::gettid());
  return t_threadId;
}

// getpid() is a system call each time; every log line asks for it.
std::uint32_t processId() {
  std::uint32_t id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = static_cast<std::uint32_t>(sys::getpid());
    g_processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

std::string_view programShortName() {
  if (g_programNameState.load(std::memory_order_acquire) != kNameRead) {
    int expected = kNameUnread;
    if (g_programNameState.compare_exchange_strong(expected, kNameReading,
                                                   std::memory_order_acquire)) {
      g_programNameLength = readProgramName(g_programName);
      g_programNameState.store(kNameRead, std::memory_order_release);
    } else {
      // Another thread reads it, which takes a few system calls.
      while (g_programNameState.load(std::memory_order_acquire) != kNameRead) {
        std::this_thread::yield();
      }
    }
  }
  return {g_programName, g_programNameLength};
}

int lastError() { return errno; }
void setLastError(int number) { errno = number; }

std::string errorText(int number) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(number, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

int makeDirectories(const std::string& path) {
  if (path.empty()) return ENOENT;
  std::string partial;
  partial.reserve(path.size());
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      if (sys::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    if (i < path.size()) partial.push_back(path[i]);
  }
  struct stat st;
  if (sys::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int openForAppend(const std::string& path, int* fd) {
  // O_NONBLOCK keeps a log that is a FIFO without a reader from blocking the caller.
  const int opened = retryOnInterrupt([&] {
    return sys::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  });
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int writeData(int fd, const void* data, std::size_t size) {
  const ssize_t written = retryOnInterrupt([&] { return sys::write(fd, data, size); });
  if (written < 0) return errno;
  return static_cast<std::size_t>(written) == size ? 0 : EIO;
}

void closeFile(int fd) { sys::close(fd); }

static_assert(kMaxPiecesPerWrite == IOV_MAX, "the most pieces one writev takes");

namespace {

// writev of several pieces. The writer's pieces fit a small array; only a batch of many lines
// needs the heap.
[[gnu::noinline]] ssize_t writePieces(int fd, const DataPiece* pieces, std::size_t count) {
  iovec small[16];
  std::vector<iovec> large;
  iovec* vector = small;
  if (count > 16) {
    large.resize(count);
    vector = large.data();
  }
  for (std::size_t i = 0; i < count; ++i) {
    vector[i].iov_base = const_cast<void*>(pieces[i].data);
    vector[i].iov_len = pieces[i].size;
  }
  return retryOnInterrupt([&] { return sys::writev(fd, vector, static_cast<int>(count)); });
}

}  // namespace

int writeVector(int fd, const DataPiece* pieces, std::size_t count, std::size_t* written) {
  *written = 0;
  if (count > kMaxPiecesPerWrite) return EINVAL;
  // One piece, the most common case, costs less as a write.
  const ssize_t result =
      count == 1 ? retryOnInterrupt([&] { return sys::write(fd, pieces[0].data, pieces[0].size); })
                 : writePieces(fd, pieces, count);
  if (result < 0) return errno;
  *written = static_cast<std::size_t>(result);
  return 0;
}

int identifyFile(int fd, FileIdentity* out) {
  struct stat st;
  if (sys::fstat(fd, &st) != 0) return errno;
  *out = identityOf(st);
  return 0;
}

int identifyPath(const std::string& path, FileIdentity* out) {
  struct stat st;
  if (sys::stat(path.c_str(), &st) != 0) return errno;
  *out = identityOf(st);
  return 0;
}

int fileEnd(int fd, std::int64_t* size) {
  const off_t end = sys::lseek(fd, 0, SEEK_END);
  if (end < 0) return errno;
  *size = static_cast<std::int64_t>(end);
  return 0;
}

int reopenForReading(int fd, int* readFd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int opened =
      retryOnInterrupt([&] { return sys::open(self.c_str(), O_RDONLY | O_CLOEXEC, 0); });
  if (opened < 0) return errno;
  *readFd = opened;
  return 0;
}

int readByteAt(int fd, std::int64_t offset, char* byte) {
  const ssize_t got =
      retryOnInterrupt([&] { return sys::pread(fd, byte, 1, static_cast<off_t>(offset)); });
  if (got < 0) return errno;
  return got == 1 ? 0 : ENODATA;
}

int waitForWriteUnderWay(int fd) {
  static const char kNothing = 0;
  return retryOnInterrupt([&] { return sys::write(fd, &kNothing, 0); }) < 0 ? errno : 0;
}

int waitUntilWritable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLOUT, 0};
  const std::int64_t deadline = monotonicMilliseconds() + timeoutMs;
  const int ready = retryOnInterrupt([&] {
    const std::int64_t left = deadline - monotonicMilliseconds();
    return sys::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
  });
  if (ready > 0) return (entry.revents & (POLLERR | POLLNVAL)) != 0 ? EIO : 0;
  if (ready == 0) return ETIMEDOUT;
  return errno;
}

static_assert(kPipeAtomicWrite == PIPE_BUF, "the pipe's atomic write size");

BrokenPipeHold holdBrokenPipeSignal() {
  BrokenPipeHold hold;
  sigset_t brokenPipe;
  sigset_t before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  if (sys::pthread_sigmask(SIG_BLOCK, &brokenPipe, &before) != 0) return hold;
  hold.blockedHere = sigismember(&before, SIGPIPE) == 0;
  sigset_t pending;
  sigemptyset(&pending);
  hold.pendingBefore = sys::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  return hold;
}

void releaseBrokenPipeSignal(const BrokenPipeHold& hold) {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  if (!hold.pendingBefore) {
    // Takes back the signal that a write of this thread raised, if any.
    const timespec now{0, 0};
    retryOnInterrupt([&] { return sys::sigtimedwait(&brokenPipe, nullptr, &now); });
  }
  if (hold.blockedHere) sys::pthread_sigmask(SIG_UNBLOCK, &brokenPipe, nullptr);
}

int machine::hostName(std::string* name) {
  char buffer[HOST_NAME_MAX + 1];
  if (sys::gethostname(buffer, sizeof buffer) != 0) return errno;
  buffer[sizeof buffer - 1] = '\0';  // a name cut to fit may come without its NUL
  *name = buffer;
  return 0;
}

WallTime machine::wallClock() {
  timespec ts;
  sys::clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec)};
}

// The coarse clock costs a fraction of the precise one and is good to a few milliseconds,
// more than the intervals of a second that it measures need.
std::int64_t monotonicMilliseconds() {
  timespec ts;
  sys::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t monotonicNanoseconds() {
  timespec ts;
  sys::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool localTime(std::int64_t seconds, std::tm* out) {
  refreshTimeZone();
  const time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace srmos
