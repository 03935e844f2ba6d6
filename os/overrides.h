// Overrides of the operating-system layer, for tests that need an OS failure or answer the
// machine will not give. A null entry means the Linux answer. Entries are atomic, so one may be
// swapped while other threads call the layer.
//
// Two kinds of entry, each listed once below:
// - a system call's entry takes the place of that call beneath the layer, with the call's own
//   arguments and answer (a failure answers as the call does and sets errno), so the layer's
//   retries after EINTR and its loops over short writes run as they do on the machine;
// - a query's entry takes the place of a whole query of os/os.h, for a test of the code above
//   the layer that needs an answer rather than a system call's.
#pragma once

#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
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
  X(isatty, int, (int fd), (fd))                                                                \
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
  X(inotify_init1, int, (int flags), (flags))                                                   \
  X(inotify_add_watch, int, (int fd, const char* path, uint32_t mask), (fd, path, mask))        \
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
  X(getnameinfo, int,                                                                           \
    (const sockaddr* address, socklen_t length, char* host, socklen_t hostSize, char* service,  \
     socklen_t serviceSize, int flags),                                                         \
    (address, length, host, hostSize, service, serviceSize, flags))                             \
  X(gethostbyname_r, int,                                                                       \
    (const char* name, hostent* entry, char* buffer, size_t size, hostent** found,              \
     int* hostError),                                                                           \
    (name, entry, buffer, size, found, hostError))

// The queries of os/os.h that a test may answer whole: X(name, answer, parameters).
#define SRMOS_QUERIES(X)                                                                           \
  X(currentThreadId, std::uint32_t, ())                                                            \
  X(processId, std::uint32_t, ())                                                                  \
  X(errorText, std::string, (int number))                                                          \
  X(makeDirectories, int, (const std::string& path))                                               \
  X(openForAppend, int, (const std::string& path, int* fd))                                        \
  X(writeData, int, (int fd, const void* data, std::size_t size))                                  \
  X(writeVector, int,                                                                              \
    (int fd, const srmos::DataPiece* pieces, std::size_t count, std::size_t* written))             \
  X(identifyFile, int, (int fd, srmos::FileIdentity* out))                                         \
  X(identifyPath, int, (const std::string& path, srmos::FileIdentity* out))                        \
  X(waitUntilWritable, int, (int fd, int timeoutMs))                                               \
  X(holdBrokenPipeSignal, srmos::BrokenPipeHold, ())                                               \
  X(hostName, int, (std::string * name))                                                           \
  X(wallClock, srmos::WallTime, ())                                                                \
  X(monotonicMilliseconds, std::int64_t, ())                                                       \
  X(localTime, bool, (std::int64_t seconds, std::tm * out))                                        \
  X(readTimeZone, int, (bool daylight, srmos::ZoneReading* out))                                   \
  X(timeZoneNames, bool, (std::string * standardName, std::string * daylightName))                 \
  /* Platform information: files and OS errors, names and the resolver, the system. */             \
  X(errorMessage, bool, (int number, std::string* text))                                           \
  X(accessPath, int, (const std::string& path, int mode))                                          \
  X(fileSize, int, (const std::string& path, std::uint64_t* size))                                 \
  X(computerName, int, (std::string * name))                                                       \
  X(startSockets, int, ())                                                                         \
  X(resolveAddresses, int,                                                                         \
    (const std::string& node, int family, std::vector<srmos::NetAddress>* out))                    \
  X(addressName, int, (const srmos::NetAddress& address, std::size_t capacity, std::string* name)) \
  X(addressText, int, (const srmos::NetAddress& address, std::string* text))                       \
  X(hostEntry, int, (const std::string& name, srmos::HostEntry* out))                              \
  X(versionRecord, int, (srmos::VersionRecord * out))                                              \
  X(extendedVersionRecord, int, (srmos::ExtendedVersionRecord * out))                              \
  X(systemInfo, srmos::SystemInfo, ())                                                             \
  X(physicalMemory, int, (std::uint64_t * bytes))                                                  \
  X(systemMetric, int, (int index))                                                                \
  X(osRelease, int, (srmos::OsRelease * out))                                                      \
  /* Files and directories. */                                                                     \
  X(openFile, int,                                                                                 \
    (const std::string& path, const srmos::FileOpenFlags& flags, unsigned permissions, int* fd))   \
  X(writeFile, int, (int fd, const void* data, std::size_t size, std::size_t* written))            \
  X(syncFile, int, (int fd))                                                                       \
  X(closeWrittenFile, int, (int fd))                                                               \
  X(fileTimes, int, (const std::string& path, srmos::FileTimes* out))                              \
  X(removeFile, int, (const std::string& path))                                                    \
  X(renameFile, int, (const std::string& from, const std::string& to))                             \
  X(openDirectory, int, (const std::string& path, srmos::DirectoryStream** stream))                \
  X(readDirectory, int, (srmos::DirectoryStream * stream, const char** name))                      \
  X(vectorPath, srmos::VectorPath, ())                                                             \
  /* Dump-file directories. */                                                                     \
  X(removeFileAt, int, (srmos::DirectoryStream * directory, const std::string& name))              \
  X(renameFileAt, int,                                                                             \
    (srmos::DirectoryStream * directory, const std::string& from, const std::string& to))          \
  X(syncDirectory, int, (srmos::DirectoryStream * directory))                                      \
  X(openLockFile, int, (const std::string& path, bool create, int* fd))                            \
  X(lockFile, int, (int fd, int timeoutMs))                                                        \
  /* The process's standard streams; fork. */                                                      \
  X(descriptorKind, srmos::DescriptorKind, (int fd))                                               \
  X(addForkHandlers, int, (const srmos::ForkHandlers* handlers))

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
