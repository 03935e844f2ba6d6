// Overrides of the operating-system layer, for tests that need an OS failure or an answer the
// machine will not give. A null entry means the machine's own. Entries are atomic, so one may be
// swapped while other threads call the layer.
//
// Two kinds of entry, each listed once below:
// - a system call's entry takes the place of that call beneath the layer, with the call's own
//   arguments and answer (a failure answers as the call does and sets errno), so the layer's
//   retries after EINTR, its loops over short writes and its reading of each failure run as
//   they do on the machine. A fault of a file, a lock or a lookup is made here; a test that
//   fails one descriptor's calls (a blob's writes, say) lets every other through, the log's
//   among them;
// - a query's entry takes the place of a whole query of os/os.h, for an answer that no system
//   call can give.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "os/export.h"
#include "os/os.h"

// The system calls the layer makes: X(name, answer, parameters, arguments).
#define SRMOS_SYSTEM_CALLS(X)                                                                   \
  X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode))                 \
  X(openat, int, (int dirFd, const char* name, int flags, mode_t mode),                         \
    (dirFd, name, flags, mode))                                                                 \
  X(close, int, (int fd), (fd))                                                                 \
  X(read, ssize_t, (int fd, void* data, size_t size), (fd, data, size))                         \
  X(pread, ssize_t, (int fd, void* data, size_t size, off_t at), (fd, data, size, at))          \
  X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence))                     \
  X(write, ssize_t, (int fd, const void* data, size_t size), (fd, data, size))                  \
  X(writev, ssize_t, (int fd, const iovec* vector, int count), (fd, vector, count))             \
  X(fsync, int, (int fd), (fd))                                                                 \
  X(fstat, int, (int fd, struct stat* out), (fd, out))                                          \
  X(stat, int, (const char* path, struct stat* out), (path, out))                               \
  X(fstatat, int, (int dirFd, const char* name, struct stat* out, int flags),                   \
    (dirFd, name, out, flags))                                                                  \
  X(fchmod, int, (int fd, mode_t mode), (fd, mode))                                             \
  X(fcntl, int, (int fd, int command), (fd, command))                                           \
  X(access, int, (const char* path, int mode), (path, mode))                                    \
  X(mkdir, int, (const char* path, mode_t mode), (path, mode))                                  \
  X(mkdirat, int, (int dirFd, const char* name, mode_t mode), (dirFd, name, mode))              \
  X(unlink, int, (const char* path), (path))                                                    \
  X(rename, int, (const char* from, const char* to), (from, to))                                \
  X(unlinkat, int, (int dirFd, const char* name, int flags), (dirFd, name, flags))              \
  X(renameat, int, (int fromDir, const char* from, int toDir, const char* to),                  \
    (fromDir, from, toDir, to))                                                                 \
  X(opendir, DIR*, (const char* path), (path))                                                  \
  X(readdir, dirent*, (DIR * dir), (dir))                                                       \
  X(closedir, int, (DIR * dir), (dir))                                                          \
  X(flock, int, (int fd, int operation), (fd, operation))                                       \
  X(poll, int, (pollfd * fds, nfds_t count, int timeoutMs), (fds, count, timeoutMs))            \
  X(nanosleep, int, (const timespec* pause, timespec* left), (pause, left))                     \
  X(pthread_sigmask, int, (int how, const sigset_t* set, sigset_t* before), (how, set, before)) \
  X(sigpending, int, (sigset_t * out), (out))                                                   \
  X(sigtimedwait, int, (const sigset_t* set, siginfo_t* info, const timespec* timeout),         \
    (set, info, timeout))                                                                       \
  X(time, time_t, (time_t * out), (out))                                                        \
  X(clock_gettime, int, (clockid_t clock, timespec * out), (clock, out))                        \
  X(getpid, pid_t, (), ())                                                                      \
  X(geteuid, uid_t, (), ())                                                                     \
  X(getrandom, ssize_t, (void* out, size_t size, unsigned flags), (out, size, flags))           \
  X(gettid, pid_t, (), ())                                                                      \
  X(prctl, int,                                                                                 \
    (int option, unsigned long second, unsigned long third, unsigned long fourth,               \
     unsigned long fifth),                                                                      \
    (option, second, third, fourth, fifth))                                                     \
  X(pthread_atfork, int, (void (*prepare)(), void (*parent)(), void (*child)()),                \
    (prepare, parent, child))                                                                   \
  X(gethostname, int, (char* name, size_t size), (name, size))                                  \
  X(uname, int, (utsname * out), (out))                                                         \
  X(sysinfo, int, (struct sysinfo * out), (out))                                                \
  X(sysconf, long, (int name), (name))                                                          \
  X(getaddrinfo, int,                                                                           \
    (const char* node, const char* service, const addrinfo* hints, addrinfo** found),           \
    (node, service, hints, found))                                                              \
  X(freeaddrinfo, void, (addrinfo * found), (found))                                            \
  X(inet_ntop, const char*, (int family, const void* address, char* text, socklen_t size),      \
    (family, address, text, size))                                                              \
  X(getnameinfo, int,                                                                           \
    (const sockaddr* address, socklen_t length, char* host, socklen_t hostSize, char* service,  \
     socklen_t serviceSize, int flags),                                                         \
    (address, length, host, hostSize, service, serviceSize, flags))                             \
  X(gethostbyname_r, int,                                                                       \
    (const char* name, hostent* entry, char* buffer, size_t size, hostent** found,              \
     int* hostError),                                                                           \
    (name, entry, buffer, size, found, hostError))

// The queries of os/os.h that a test may answer whole, for answers that no system call gives:
// X(name, answer, parameters, arguments). Each is os/os.h's function of that name, its guard
// made from this list (os/overrides.cpp); the machine's own answer is srmos::machine::<name>.
#define SRMOS_QUERIES(X)                                                                       \
  /* The wall clock, which the layer reads two ways (the exact clock and time()) and a test */ \
  /* moves as one, and the zone, which comes from the C runtime's rules and no system call. */ \
  X(wallClock, srmos::WallTime, (), ())                                                        \
  X(readTimeZone, int, (bool daylight, srmos::ZoneReading* out), (daylight, out))              \
  X(timeZoneNames, bool, (std::string * standardName, std::string * daylightName),             \
    (standardName, daylightName))                                                              \
  /* The host's names, which the library takes in buffers longer than any name Linux gives. */ \
  X(hostName, int, (std::string * name), (name))                                               \
  X(computerName, int, (std::string * name), (name))                                           \
  /* The descriptions in the shape of Windows's records: its platform ids, service packs, */   \
  /* suites and product types, its processors, the R2 metric and a socket layer to start. */   \
  X(versionRecord, int, (srmos::VersionRecord * out), (out))                                   \
  X(extendedVersionRecord, int, (srmos::ExtendedVersionRecord * out), (out))                   \
  X(systemInfo, srmos::SystemInfo, (), ())                                                     \
  X(systemMetric, int, (int index), (index))                                                   \
  X(startSockets, int, (), ())                                                                 \
  /* The processor's vector path, which a test lowers to run each of the codec's paths. */     \
  X(vectorPath, srmos::VectorPath, (), ())

namespace srmos {

struct OverrideTable {
// An entry's type is built from a type and a parameter list, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SRMOS_OVERRIDE_ENTRY(name, answer, parameters, ...) \
  std::atomic<answer(*) parameters> name{nullptr};
  // NOLINTEND(bugprone-macro-parentheses)
  SRMOS_SYSTEM_CALLS(SRMOS_OVERRIDE_ENTRY)
  SRMOS_QUERIES(SRMOS_OVERRIDE_ENTRY)
#undef SRMOS_OVERRIDE_ENTRY
};

SRMOS_API OverrideTable& overrides();
// The override installed in an entry, or null for the Linux answer.
template <typename Fn>
Fn overridden(const std::atomic<Fn>& entry) {
  return entry.load(std::memory_order_acquire);
}
// Back to the Linux answers everywhere.
SRMOS_API void resetOverrides();

}  // namespace srmos
